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
  if (!held_.empty()) FlushData();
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
  if (ahead_.size() < cap) {
    // Top up: one read fills the room behind what is held.
    const std::span<uint8_t> room = ahead_.Space();
    const int n = ReceiveNow(pipes_.data_write.Get(), room.data(), room.size(), 0);
    if (n < 0 && ahead_.empty()) return -1;
    if (n > 0) ahead_.Commit(static_cast<size_t>(n));
  }
  const size_t n = std::min(ahead_.size(), cap);
  if (n > 0) std::memcpy(buf, ahead_.data().data(), n);
  return static_cast<int>(n);
}

int SocketSessionChannel::DiscardData(size_t n) {
  size_t done = std::min(n, ahead_.size());
  ahead_.Pop(done);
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
  if (pipes_.data_read.Get() < 0 || bytes.size() > held_.room()) return false;
  // Replies that matter go before the bytes that follow them; once they are out, every reply
  // still held is younger than the held line bytes.
  if (urgent_held_ && !FlushControl()) return false;
  held_.Push(bytes);
  return true;
}

int SocketSessionChannel::FlushData() {
  const int fd = pipes_.data_read.Get();
  while (!held_.empty()) {
    if (SendData({}) < 0) return -1;
    if (held_.empty()) break;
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
  const std::span<const uint8_t> held = held_.data();
  iovec parts[2] = {{const_cast<uint8_t*>(held.data()), held.size()},
                    {const_cast<uint8_t*>(bytes.data()), bytes.size()}};
  msghdr message{};
  message.msg_iov = held.empty() ? parts + 1 : parts;
  message.msg_iovlen = held.empty() ? 1 : 2;
  for (;;) {
    const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      const size_t from_held = std::min(static_cast<size_t>(n), held.size());
      held_.Pop(from_held);
      return static_cast<int>(static_cast<size_t>(n) - from_held);
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    held_.Clear();  // lost with the pipe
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
