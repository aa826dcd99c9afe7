/*
 * Sends a span until every byte is taken, retrying on EINTR and, on a full buffer, sleeping in
 * poll() on the socket and stop descriptor.
 */
#include "Service/session/session_io.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace orvi::session {

bool WriteAll(int fd, std::span<const uint8_t> bytes, int stop_fd) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The driver is behind; wait until it reads or goes away.
      pollfd p[2] = {{fd, POLLOUT, 0}, {stop_fd, POLLIN, 0}};
      if (poll(p, 2, -1) < 0 && errno != EINTR) return false;
      if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return false;
      // Any stop event ends the wait; poll ignores a stop_fd of -1, so its revents stay 0.
      if (p[1].revents != 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace orvi::session
