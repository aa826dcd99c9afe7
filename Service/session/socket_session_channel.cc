#include "Service/session/socket_session_channel.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <utility>

namespace orvi::session {

namespace {

// recv without blocking: bytes, 0 when nothing waits, -1 at the peer's end or on failure.
int ReceiveNow(int fd, void* buf, size_t cap, int flags) {
  if (fd < 0) return -1;
  for (;;) {
    const ssize_t n = ::recv(fd, buf, cap, flags | MSG_DONTWAIT);
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return cap == 0 ? 0 : -1;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

}  // namespace

SocketSessionChannel::SocketSessionChannel(pipes::SessionPipes pipes, int stop_fd)
    : pipes_(std::move(pipes)), stop_fd_(stop_fd) {}

int SocketSessionChannel::ReadControl(uint8_t* buf, size_t cap) {
  return ReceiveNow(pipes_.control_write.Get(), buf, cap, 0);
}

bool SocketSessionChannel::WriteControl(std::span<const uint8_t> bytes) {
  const int fd = pipes_.control_read.Get();
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The driver is behind with its replies: wait for it, or for the service's stop.
      pollfd p[2] = {{fd, POLLOUT, 0}, {stop_fd_, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0 && errno != EINTR) return false;
      if (p[1].revents & POLLIN) return false;
    } else {
      return false;
    }
  }
  return true;
}

int SocketSessionChannel::PeekData(uint8_t* buf, size_t cap) {
  return ReceiveNow(pipes_.data_write.Get(), buf, cap, MSG_PEEK);
}

int SocketSessionChannel::DiscardData(size_t n) {
  uint8_t sink[1024];
  size_t done = 0;
  while (done < n) {
    const size_t want = n - done < sizeof sink ? n - done : sizeof sink;
    const int got = ReceiveNow(pipes_.data_write.Get(), sink, want, 0);
    if (got < 0) return done > 0 ? static_cast<int>(done) : -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int>(done);
}

int SocketSessionChannel::WriteData(std::span<const uint8_t> bytes) {
  const int fd = pipes_.data_read.Get();
  if (fd < 0) return -1;
  if (bytes.empty()) return 0;
  for (;;) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

void SocketSessionChannel::Close() {
  // What was written is already in the driver's receive queue, so nothing needs flushing;
  // shutting each socket down is the disconnect, then they close, in the same order.
  constexpr size_t kOrder[] = {pipes::kControlWrite, pipes::kControlRead, pipes::kDataWrite,
                               pipes::kDataRead};
  for (size_t i : kOrder) {
    if (pipes_[i].Valid()) ::shutdown(pipes_[i].Get(), SHUT_RDWR);
  }
  for (size_t i : kOrder) pipes_[i].Reset();
  pipes_.lease.Release();
}

}  // namespace orvi::session
