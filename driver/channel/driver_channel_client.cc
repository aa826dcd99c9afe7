/*
 * Driver-side client of the four Unix stream sockets to the service. Connect opens them in a fixed
 * order under a process-wide lock, requests are encoded and written whole on ControlWrite, and
 * replies from ControlRead collect in pending_ until ParseReply can take a complete one, so a
 * reply split across reads waits for its rest. read_all_ remembers that the last read left room in
 * the buffer, which lets ReadReplyNow stop without blocking. DataRead and DataWrite carry raw port
 * bytes, and every method answers with a kChannel* code.
 */
#include "driver/channel/driver_channel_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/clock.h"

namespace orvi::driver {

namespace ch = orvi::channel;

namespace {

// Sets pair up by arrival order at the listener, so two opens must not interleave.
std::mutex& ConnectMutex() {
  // Allocated once and never freed, so the mutex stays usable even while other static objects are
  // being destroyed.
  static auto* m = new std::mutex;
  return *m;
}

int ConnectOne(const std::string& path, platform::UniqueFd& out) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must also hold the terminator, so a path exactly as long as sun_path is refused.
  if (path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return kChannelFailed;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // SOCK_CLOEXEC keeps the descriptor out of programs started by exec.
  platform::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return kChannelFailed;
  int r;
  do {
    r = connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    // No socket file, or one left by a service that is gone.
    if (errno == ENOENT || errno == ECONNREFUSED) return kChannelNotRunning;
    return kChannelFailed;
  }
  out = std::move(fd);
  return kChannelOk;
}

bool PeerClosedError(int error) { return error == ECONNRESET || error == EPIPE; }

}  // namespace

const char* ChannelResultText(int result) {
  switch (result) {
    case kChannelOk: return "ok";
    case kChannelNotRunning: return "the service is not running";
    case kChannelClosed: return "the service closed the port";
    case kChannelTimeout: return "no answer in time";
    case kChannelFailed: return "system call failed";
    case kChannelBadRequest: return "request cannot be sent";
    case kChannelNotConnected: return "not connected";
    default: return "unknown result";
  }
}

// Close runs first so a reconnect starts with no stale descriptors and no leftover reply bytes.
// The lock keeps another thread's four connects from slipping in between these, since the listener
// pairs sockets by arrival order.
int DriverChannel::Connect(const std::string& run_dir) {
  Close();
  constexpr std::pair<Slot, std::string_view> kOrder[] = {
      {kControlWrite, ch::kControlWriteName},
      {kDataRead, ch::kDataReadName},
      {kDataWrite, ch::kDataWriteName},
      {kControlRead, ch::kControlReadName},
  };
  std::lock_guard lock(ConnectMutex());
  for (const auto& [slot, name] : kOrder) {
    const int r = ConnectOne(run_dir + "/" + std::string(name), fds_[slot]);
    if (r != kChannelOk) {
      // Close may change errno, so the failing connect's errno is restored for the caller.
      const int saved = errno;
      Close();
      errno = saved;
      return r;
    }
  }
  return kChannelOk;
}

void DriverChannel::Close() {
  for (auto& fd : fds_) fd.Reset();
  pending_size_ = 0;
  read_all_ = false;
}

int DriverChannel::Send(std::span<const uint8_t> bytes) {
  if (!Connected()) return kChannelNotConnected;
  size_t done = 0;
  // A stream send may take only part of the bytes; looping until all are sent lets the service
  // read each request whole. MSG_NOSIGNAL turns a closed peer into EPIPE instead of a SIGPIPE.
  while (done < bytes.size()) {
    ssize_t n = send(fds_[kControlWrite].Get(), bytes.data() + done, bytes.size() - done,
                     MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && PeerClosedError(errno) ? kChannelClosed : kChannelFailed;
  }
  return kChannelOk;
}

int DriverChannel::SendOpenPort(std::string_view port_name) {
  // One code byte, up to 9 name bytes and the terminator: 11 bytes, the longest EncodeOpenPort
  // writes; "COM64" takes 7.
  std::array<uint8_t, 2 + ch::kMaxPortNameChars> buffer;
  const int n = ch::EncodeOpenPort(port_name, buffer);
  if (n < 0) return kChannelBadRequest;
  return Send(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
}

int DriverChannel::SendSetBaudRate(uint32_t rate) {
  std::array<uint8_t, 1 + ch::kBaudRateOperandSize> buffer;
  const int n = ch::EncodeSetBaudRate(rate, buffer);
  if (n < 0) return kChannelBadRequest;
  return Send(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
}

int DriverChannel::SendSetLineFormat(uint8_t data_bits, uint8_t stop_code, uint8_t parity) {
  std::array<uint8_t, 1 + ch::kLineFormatOperandSize> buffer;
  const int n = ch::EncodeSetLineFormat(data_bits, stop_code, parity, buffer);
  if (n < 0) return kChannelBadRequest;
  return Send(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
}

int DriverChannel::SendBareRequest(uint8_t code) {
  std::array<uint8_t, 1> buffer;
  if (ch::EncodeBareRequest(code, buffer) < 0) return kChannelBadRequest;
  return Send(buffer);
}

int DriverChannel::SendRequestBytes(std::span<const uint8_t> bytes) {
  // The service reads in 1024-byte chunks and a request never spans two, so anything longer is
  // refused here.
  if (bytes.empty() || bytes.size() > ch::kControlChunkSize) return kChannelBadRequest;
  return Send(bytes);
}

int DriverChannel::WaitReadable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int n = poll(&p, 1, timeout_ms);
    if (n > 0) return kChannelOk;
    if (n == 0) return kChannelTimeout;
    if (errno != EINTR) return kChannelFailed;
  }
}

bool DriverChannel::TakePending(ch::Reply& out) {
  // If pending holds 0x45 and only two count bytes, nothing is consumed and false is returned.
  // With 0x44 0x30 0x40, two bytes are consumed and memmove shifts 0x40 to the front for the next
  // call.
  const ch::ReplyParse parsed = ch::ParseReply({pending_.data(), pending_size_});
  if (parsed.consumed == 0) return false;
  out = parsed.reply;
  std::memmove(pending_.data(), pending_.data() + parsed.consumed, pending_size_ - parsed.consumed);
  pending_size_ -= parsed.consumed;
  return true;
}

int DriverChannel::ReceiveReplies() {
  const size_t room = pending_.size() - pending_size_;
  for (;;) {
    const ssize_t n = recv(fds_[kControlRead].Get(), pending_.data() + pending_size_, room,
                           MSG_DONTWAIT);
    if (n > 0) {
      pending_size_ += static_cast<size_t>(n);
      // A read that fills less than the free room means the socket had no more bytes at that
      // moment; with 64 bytes free and 5 read, read_all_ becomes true.
      read_all_ = static_cast<size_t>(n) < room;
      return kChannelOk;
    }
    if (n == 0 || PeerClosedError(errno)) return kChannelClosed;
    if (errno == EINTR) continue;
    read_all_ = false;
    // EAGAIN becomes kChannelTimeout, which ReadReply treats as nothing yet and loops on.
    return errno == EAGAIN || errno == EWOULDBLOCK ? kChannelTimeout : kChannelFailed;
  }
}

int DriverChannel::ReadReply(ch::Reply& out, int timeout_ms) {
  if (!Connected()) return kChannelNotConnected;
  platform::Clock& clock = platform::SystemClock::Instance();
  const uint64_t start = clock.NowMs();
  for (;;) {
    if (TakePending(out)) return kChannelOk;
    // Only the time still left is waited for: with 500 ms allowed and 200 spent, the wait is 300;
    // after 600 it is 0, so poll checks once. A zero or negative timeout passes to poll unchanged.
    int wait = timeout_ms;
    if (timeout_ms > 0) {
      const uint64_t spent = clock.NowMs() - start;
      wait = spent >= static_cast<uint64_t>(timeout_ms) ? 0 : timeout_ms - static_cast<int>(spent);
    }
    const int ready = WaitReadable(fds_[kControlRead].Get(), wait);
    if (ready != kChannelOk) return ready;
    const int r = ReceiveReplies();
    if (r != kChannelOk && r != kChannelTimeout) return r;
  }
}

int DriverChannel::ReadReplyNow(ch::Reply& out) {
  if (!Connected()) return kChannelNotConnected;
  for (;;) {
    if (TakePending(out)) return kChannelOk;
    // Without any poll, a read that left room and still yielded no whole reply ends the call. The
    // flag is cleared so the next call reads again.
    if (read_all_) {
      read_all_ = false;
      return kChannelTimeout;
    }
    const int r = ReceiveReplies();
    if (r != kChannelOk) return r;
  }
}

int DriverChannel::ReadData(std::span<uint8_t> out, int timeout_ms) {
  if (!Connected()) return kChannelNotConnected;
  if (out.empty()) return kChannelBadRequest;
  for (;;) {
    // Without a wait, the read itself tells whether anything is there.
    if (timeout_ms != 0) {
      const int ready = WaitReadable(fds_[kDataRead].Get(), timeout_ms);
      if (ready != kChannelOk) return ready;
    }
    // MSG_DONTWAIT keeps the read from blocking when another reader has already taken the bytes
    // the wait saw.
    ssize_t n = recv(fds_[kDataRead].Get(), out.data(), out.size(), MSG_DONTWAIT);
    if (n > 0) return static_cast<int>(n);
    if (n == 0 || PeerClosedError(errno)) return kChannelClosed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (timeout_ms == 0) return kChannelTimeout;
      continue;  // a wait that saw bytes another reader took: wait again
    }
    return kChannelFailed;
  }
}

int DriverChannel::WriteData(std::span<const uint8_t> bytes) {
  if (!Connected()) return kChannelNotConnected;
  if (bytes.empty()) return kChannelBadRequest;
  for (;;) {
    // Returns as soon as some bytes are accepted, which may be fewer than given; the caller sends
    // the rest.
    ssize_t n = send(fds_[kDataWrite].Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && PeerClosedError(errno) ? kChannelClosed : kChannelFailed;
  }
}

int DriverChannel::ControlReadFd() const { return fds_[kControlRead].Get(); }
int DriverChannel::DataReadFd() const { return fds_[kDataRead].Get(); }
int DriverChannel::DataWriteFd() const { return fds_[kDataWrite].Get(); }
int DriverChannel::ControlWriteFd() const { return fds_[kControlWrite].Get(); }

}  // namespace orvi::driver
