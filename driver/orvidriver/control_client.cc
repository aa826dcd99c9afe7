/*
 * Carries one request to the driver's control socket and waits for its single reply. AskDriver
 * formats the request, connects a new SOCK_SEQPACKET socket, sends the text through
 * SendControlMessage with the port descriptor attached as SCM_RIGHTS, then polls for the reply and
 * takes it with one recv. The socket is closed when the UniqueFd leaves scope, on every return
 * path.
 */
#include "driver/orvidriver/control_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"

namespace orvi::driver {

ssize_t SendControlMessage(int socket, std::span<const char> text, int port_fd) {
  iovec io{const_cast<char*>(text.data()), text.size()};
  // Sized and aligned for exactly one descriptor, and attached to the message only when port_fd >=
  // 0, so a request without a descriptor carries no control data.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  if (port_fd >= 0) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &port_fd, sizeof(int));
  }
  ssize_t n;
  do {
    // MSG_NOSIGNAL turns a peer that has gone away into an EPIPE error instead of a SIGPIPE in the
    // calling process.
    n = sendmsg(socket, &msg, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

int AskDriver(const char* socket_path, const ControlRequest& request, int port_fd, char* reply,
              size_t reply_capacity, int timeout_ms, bool interruptible) {
  if (reply_capacity == 0) return kAskFailed;
  reply[0] = '\0';
  const int saved_errno = errno;  // the preload library must not disturb the caller's errno
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const size_t path_len = std::strlen(socket_path);
  // The path must leave room for its terminating zero in sun_path; a longer path is reported as no
  // driver.
  if (path_len >= sizeof addr.sun_path) return kAskNoDriver;
  std::memcpy(addr.sun_path, socket_path, path_len + 1);

  char text[kControlMessageMax];
  const int text_len = FormatControlRequest(request, text);
  if (text_len < 0) return kAskFailed;

  platform::UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!fd) return kAskFailed;
  int r;
  do {
    r = connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    errno = saved_errno;
    return kAskNoDriver;
  }

  ssize_t n = SendControlMessage(fd.Get(), {text, static_cast<size_t>(text_len)}, port_fd);
  // A SEQPACKET message goes as one record, so any count other than the full length means the
  // request was not delivered.
  if (n != text_len) {
    errno = saved_errno;
    return kAskFailed;
  }

  pollfd p{fd.Get(), POLLIN, 0};
  do {
    r = poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR && interruptible) {
      errno = saved_errno;
      return kAskInterrupted;
    }
  } while (r < 0 && errno == EINTR);
  if (r <= 0) {
    errno = saved_errno;
    return kAskFailed;
  }
  do {
    // One recv takes the whole reply message; capacity - 1 keeps a byte for the zero written after
    // it.
    n = recv(fd.Get(), reply, reply_capacity - 1, 0);
  } while (n < 0 && errno == EINTR);
  errno = saved_errno;
  if (n <= 0) return kAskFailed;
  reply[n] = '\0';
  return kAskOk;
}

}  // namespace orvi::driver
