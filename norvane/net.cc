/*
 * Socket helpers for one-shot request and reply calls. ConnectTcp makes a non-blocking connection
 * bounded by a Deadline, and SendAll writes a whole request under a Deadline. ReadFrame pulls
 * bytes into a FrameBuffer until wire::DecodeFrame finds a complete frame, waiting through the
 * same Deadline. Exchange chains these in order, with one Deadline covering both the send and the
 * reply.
 */
#include "norvane/net.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include "platform/clock.h"

namespace orvi::norvane {

Deadline::Deadline(int ms)
    : end_ms_(platform::SystemClock::Instance().NowMs() + static_cast<uint64_t>(ms < 0 ? 0 : ms)) {}

int Deadline::RemainingMs() const {
  const uint64_t now = platform::SystemClock::Instance().NowMs();
  // Returns 0 once the end is reached or passed, which Passed relies on.
  return now >= end_ms_ ? 0 : static_cast<int>(end_ms_ - now);
}

namespace {

// Waits for `events` on fd until the deadline; true when ready (or in error, which the next
// call reports).
bool WaitFor(int fd, short events, const Deadline& deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    // The remaining time is recomputed on each retry, so an interrupted poll does not extend the
    // deadline. A deadline that has passed polls once without waiting.
    const int r = ::poll(&p, 1, deadline.RemainingMs());
    // A positive result also covers error and hang-up events, which the caller's next socket call
    // reports.
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

int ConnectTcp(const Endpoint& to, int timeout_ms, platform::UniqueFd* out) {
  // A zero address or port is refused before any socket is made.
  if (to.ip_net == 0 || to.port == 0) return kConnectFailed;
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return kConnectFailed;
  const int one = 1;
  ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = to.ip_net;
  addr.sin_port = htons(to.port);
  if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno == ECONNREFUSED) return kConnectRefused;
    // A non-blocking connect normally reports EINPROGRESS. After EINTR the attempt continues in
    // the background, so both are waited on.
    if (errno != EINPROGRESS && errno != EINTR) return kConnectFailed;
    const Deadline deadline(timeout_ms);
    // No answer within the bound is reported as refused, not failed.
    if (!WaitFor(fd.Get(), POLLOUT, deadline)) return kConnectRefused;  // no answer in time
    int error = 0;
    socklen_t len = sizeof error;
    // Once the socket is writable, SO_ERROR holds the connect's final outcome.
    if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0) return kConnectFailed;
    if (error == ECONNREFUSED || error == ETIMEDOUT) return kConnectRefused;
    if (error != 0) return kConnectFailed;
  }
  *out = std::move(fd);
  return kConnected;
}

bool SendAll(int fd, std::span<const uint8_t> bytes, const Deadline& deadline) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // With MSG_NOSIGNAL, a peer that has closed yields an error return rather than a signal.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The socket's send buffer is full, so it waits for room within the same deadline.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
      continue;
    }
    // A zero return, or any other error, fails the send.
    return false;
  }
  return true;
}

int FrameBuffer::Peek(wire::Frame* out) const {
  return wire::DecodeFrame(std::span<const uint8_t>(data_).subspan(start_), out);
}

void FrameBuffer::Pop(size_t n) {
  // n is clamped to the pending size, so popping too much just empties the buffer.
  start_ += n < Size() ? n : Size();
  // When everything is popped, the storage is reset so later appends start at offset 0.
  if (start_ == data_.size()) {
    data_.clear();
    start_ = 0;
  }
}

void FrameBuffer::Append(std::span<const uint8_t> bytes) {
  // The popped prefix is erased first, so data_ holds only pending bytes. For example, with start_
  // 100 and 20 bytes pending, those 20 bytes move to offset 0.
  if (start_ > 0) {
    data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  data_.insert(data_.end(), bytes.begin(), bytes.end());
}

int FrameBuffer::ReadFrom(int fd) {
  uint8_t chunk[kReadSize];
  // The room limit keeps Size at or below kCapacity. A full buffer returns 0, the same as nothing
  // available.
  const size_t room = kCapacity > Size() ? kCapacity - Size() : 0;
  const size_t want = room < sizeof chunk ? room : sizeof chunk;
  if (want == 0) return 0;
  for (;;) {
    const ssize_t n = ::recv(fd, chunk, want, MSG_DONTWAIT);
    if (n > 0) {
      Append(std::span<const uint8_t>(chunk, static_cast<size_t>(n)));
      return static_cast<int>(n);
    }
    // recv returning 0 means the peer closed the stream.
    if (n == 0) return -1;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

int ReadFrame(int fd, FrameBuffer* buffer, const Deadline& deadline, wire::Frame* out) {
  for (;;) {
    const int r = buffer->Peek(out);
    // Reading continues only while the frame is incomplete. Both kWireOk and kWireOversized return
    // at once.
    if (r != wire::kWireTruncated) return r;
    const int n = buffer->ReadFrom(fd);
    if (n < 0) return wire::kWireTruncated;
    // With nothing to read, it waits for input, and a timeout ends the read as truncated.
    if (n == 0 && !WaitFor(fd, POLLIN, deadline)) return wire::kWireTruncated;
  }
}

int Exchange(const Endpoint& to, std::span<const uint8_t> request, int connect_ms, int reply_ms,
             uint8_t* type, std::vector<uint8_t>* payload) {
  platform::UniqueFd fd;
  if (const int c = ConnectTcp(to, connect_ms, &fd); c != kConnected) return c;
  // This one deadline bounds both the send and the wait for the reply.
  const Deadline deadline(reply_ms);
  if (!SendAll(fd.Get(), request, deadline)) return kConnectFailed;
  FrameBuffer buffer;
  wire::Frame frame;
  // Any read result other than kWireOk, whether a timeout, a close or an oversized frame, becomes
  // kConnectFailed.
  if (ReadFrame(fd.Get(), &buffer, deadline, &frame) != wire::kWireOk) return kConnectFailed;
  *type = frame.type;
  payload->assign(frame.payload.begin(), frame.payload.end());
  return kConnected;
}

}  // namespace orvi::norvane
