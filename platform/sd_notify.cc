/*
 * Sends one status datagram to the socket that $NOTIFY_SOCKET names. Each call opens a fresh
 * close-on-exec socket, which UniqueFd closes on return.
 */
#include "platform/sd_notify.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/unique_fd.h"

namespace orvi::platform {

int SdNotify(std::string_view message) {
  const char* target = std::getenv("NOTIFY_SOCKET");
  if (target == nullptr || target[0] == '\0') return 0;

  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const size_t len = std::strlen(target);
  // The name must leave room for a terminator in sun_path and be an absolute path or an '@' name;
  // anything else fails with EINVAL.
  if (len >= sizeof addr.sun_path || (target[0] != '/' && target[0] != '@')) {
    errno = EINVAL;
    return -1;
  }
  std::memcpy(addr.sun_path, target, len);
  socklen_t addr_len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + len);
  // For "@foo" (len 4), sun_path becomes "\0foo" and addr_len counts those four bytes. A path
  // instead counts one more byte for the zero that addr{} left after it.
  if (target[0] == '@') {
    addr.sun_path[0] = '\0';  // abstract: the name is the bytes after the '@', no terminator
  } else {
    addr_len += 1;
  }

  UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return -1;
  ssize_t n;
  do {
    n = sendto(fd.Get(), message.data(), message.size(), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&addr), addr_len);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(message.size()) ? 1 : -1;
}

}  // namespace orvi::platform
