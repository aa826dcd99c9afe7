#include "Service/pipes/unix_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace orvi::pipes {

platform::UniqueFd ListenOn(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return {};
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

  struct stat st{};
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      errno = EEXIST;
      return {};
    }
    // The caller holds the run directory's lock, so no live service owns this file.
    if (unlink(path.c_str()) != 0) return {};
  }

  platform::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return {};
  // Linux creates the socket file with the socket inode's mode, so it is never wider than 0600,
  // not even for a moment; the chmod after bind undoes whatever the umask took away.
  if (fchmod(fd.Get(), 0600) != 0) return {};
  if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return {};
  if (chmod(path.c_str(), 0600) != 0 || listen(fd.Get(), SOMAXCONN) != 0) {
    int saved = errno;
    unlink(path.c_str());
    errno = saved;
    return {};
  }
  return fd;
}

platform::UniqueFd AcceptPipe(int listen_fd, const PipeSpec& spec) {
  int flags = SOCK_CLOEXEC | (spec.nonblocking ? SOCK_NONBLOCK : 0);
  platform::UniqueFd fd(accept4(listen_fd, nullptr, nullptr, flags));
  if (!fd) return {};
  // Sizes below the kernel's minimum are raised by it; a failure here changes no behaviour.
  setsockopt(fd.Get(), SOL_SOCKET, SO_SNDBUF, &spec.out_buffer, sizeof spec.out_buffer);
  setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUF, &spec.in_buffer, sizeof spec.in_buffer);
  return fd;
}

bool PeerGone(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  int n;
  do {
    n = poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace orvi::pipes
