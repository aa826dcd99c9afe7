#include "Service/session/socket_session_channel.h"

#include "contracts/driver_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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
  if (pipes_.control_read.Get() < 0) return false;
  bool quiet = bytes.size() == channel::kRepSentSize && bytes[0] == channel::kRepSent;
  if (bytes.size() == channel::kRepModemStatusSize && bytes[0] == channel::kRepModemStatus) {
    quiet = bytes[1] == last_modem_status_;
    last_modem_status_ = bytes[1];
  }
  if (bytes.size() > replies_.size() - replies_size_ && !FlushControl()) return false;
  if (bytes.size() > replies_.size()) return SendControl(bytes);
  std::memcpy(replies_.data() + replies_size_, bytes.data(), bytes.size());
  replies_size_ += bytes.size();
  urgent_held_ = urgent_held_ || !quiet;
  return true;
}

bool SocketSessionChannel::FlushControl() {
  // Line bytes held before these replies go first.
  if (held_size_ > 0) FlushData();
  if (replies_size_ == 0) return true;
  const size_t size = replies_size_;
  replies_size_ = 0;  // written, or lost with the pipe
  urgent_held_ = false;
  return SendControl({replies_.data(), size});
}

bool SocketSessionChannel::SendControl(std::span<const uint8_t> bytes) {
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
  size_t held = ahead_end_ - ahead_begin_;
  if (held < cap) {
    // Top up: what is held moves to the front, one read fills the rest.
    std::memmove(ahead_.data(), ahead_.data() + ahead_begin_, held);
    ahead_begin_ = 0;
    ahead_end_ = held;
    const int n = ReceiveNow(pipes_.data_write.Get(), ahead_.data() + held, ahead_.size() - held, 0);
    if (n < 0 && held == 0) return -1;
    if (n > 0) ahead_end_ += static_cast<size_t>(n);
    held = ahead_end_;
  }
  const size_t n = held < cap ? held : cap;
  if (n > 0) std::memcpy(buf, ahead_.data() + ahead_begin_, n);
  return static_cast<int>(n);
}

int SocketSessionChannel::DiscardData(size_t n) {
  const size_t held = ahead_end_ - ahead_begin_;
  const size_t from_ahead = n < held ? n : held;
  ahead_begin_ += from_ahead;
  if (ahead_begin_ == ahead_end_) ahead_begin_ = ahead_end_ = 0;
  size_t done = from_ahead;
  uint8_t sink[1024];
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
  if (pipes_.data_read.Get() < 0) return -1;
  if (bytes.empty()) return 0;
  if (urgent_held_) FlushControl();  // replies that matter go before the bytes that follow them
  return SendData(bytes);
}

bool SocketSessionChannel::HoldData(std::span<const uint8_t> bytes) {
  if (pipes_.data_read.Get() < 0 || bytes.size() > held_.size() - held_size_) return false;
  // Replies that matter go before the bytes that follow them; once they are out, every reply
  // still held is younger than the held line bytes.
  if (urgent_held_ && !FlushControl()) return false;
  std::memcpy(held_.data() + held_size_, bytes.data(), bytes.size());
  held_size_ += bytes.size();
  return true;
}

int SocketSessionChannel::FlushData() {
  const int fd = pipes_.data_read.Get();
  while (held_size_ > 0) {
    if (SendData({}) < 0) return -1;
    if (held_size_ == 0) break;
    // Full: wait for the driver to read, unless the service stops meanwhile.
    pollfd p[2] = {{fd, POLLOUT, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 && errno != EINTR) return -1;
    if (p[1].revents & POLLIN) return 0;
  }
  return 1;
}

int SocketSessionChannel::SendData(std::span<const uint8_t> bytes) {
  const int fd = pipes_.data_read.Get();
  if (fd < 0) return -1;
  iovec parts[2] = {{held_.data(), held_size_},
                    {const_cast<uint8_t*>(bytes.data()), bytes.size()}};
  msghdr message{};
  message.msg_iov = held_size_ > 0 ? parts : parts + 1;
  message.msg_iovlen = held_size_ > 0 ? 2 : 1;
  for (;;) {
    const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      const size_t from_held = std::min(static_cast<size_t>(n), held_size_);
      std::memmove(held_.data(), held_.data() + from_held, held_size_ - from_held);
      held_size_ -= from_held;
      return static_cast<int>(static_cast<size_t>(n) - from_held);
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    held_size_ = 0;  // lost with the pipe
    return -1;
  }
}

void SocketSessionChannel::Close() {
  FlushControl();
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
