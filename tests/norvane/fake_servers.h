#pragma once
// Small loopback servers built on the wire codecs, for testing the client before and beside
// the emulator. Each binds 127.0.0.1 port 0 and runs one thread; destruction stops it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "norvane/config.h"
#include "norvane/wire/discovery.h"
#include "norvane/wire/frame.h"
#include "platform/event.h"
#include "platform/unique_fd.h"

namespace orvi::norvane::testing {

using Bytes = std::vector<uint8_t>;

inline platform::UniqueFd BindLoopback(int type, uint16_t* port) {
  platform::UniqueFd fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
  socklen_t len = sizeof addr;
  ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

inline Endpoint Loopback(uint16_t port) { return Endpoint{htonl(INADDR_LOOPBACK), port}; }

// A loopback port that nothing listens on (bound, then closed).
inline uint16_t DeadPort() {
  uint16_t port = 0;
  BindLoopback(SOCK_STREAM, &port);
  return port;
}

// Reads one whole frame within timeout_ms; false on time out, end of stream or bad framing.
inline bool ReadFrameFrom(int fd, uint8_t* type, Bytes* payload, int timeout_ms = 3000) {
  Bytes got;
  size_t want = wire::kFrameHeaderSize;
  while (got.size() < want) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    uint8_t chunk[4096];
    const size_t room = want - got.size() < sizeof chunk ? want - got.size() : sizeof chunk;
    const ssize_t n = ::recv(fd, chunk, room, 0);
    if (n <= 0) return false;
    got.insert(got.end(), chunk, chunk + n);
    if (got.size() == wire::kFrameHeaderSize && want == wire::kFrameHeaderSize) {
      want += (static_cast<size_t>(got[1]) << 8) | got[2];
    }
  }
  *type = got[0];
  payload->assign(got.begin() + wire::kFrameHeaderSize, got.end());
  return true;
}

inline bool WriteAll(int fd, const Bytes& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// True when the peer has closed (reads end of stream within timeout_ms).
inline bool PeerClosed(int fd, int timeout_ms = 3000) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    uint8_t b[256];
    const ssize_t n = ::recv(fd, b, sizeof b, 0);
    if (n <= 0) return true;
  }
}

// Answers discovery requests with the servers it was given, filtered as a server would.
// Before the real answers it sends a malformed datagram and one with a wrong request id,
// which the client must ignore.
class FakeDiscovery {
 public:
  explicit FakeDiscovery(std::vector<wire::DiscoverReply> servers)
      : servers_(std::move(servers)), fd_(BindLoopback(SOCK_DGRAM, &port_)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~FakeDiscovery() {
    stop_.Set();
    thread_.join();
  }
  Endpoint target() const { return Loopback(port_); }
  int requests() const { return requests_; }

 private:
  void Run() {
    for (;;) {
      pollfd p[2] = {{fd_.Get(), POLLIN, 0}, {stop_.Fd(), POLLIN, 0}};
      if (::poll(p, 2, -1) <= 0 || (p[1].revents & POLLIN)) return;
      uint8_t buf[2048];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n =
          ::recvfrom(fd_.Get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      wire::Frame f;
      wire::DiscoverRequest req;
      if (n <= 0 || wire::DecodeDatagram({buf, static_cast<size_t>(n)}, &f) != wire::kWireOk ||
          f.type != wire::kDiscoverRequest ||
          wire::DecodeDiscoverRequest(f.payload, &req) != wire::kWireOk) {
        continue;
      }
      ++requests_;
      auto send = [&](const Bytes& d) {
        ::sendto(fd_.Get(), d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
      };
      send(Bytes{0x02, 0x00, 0x09, 0x01});  // cut short
      for (wire::DiscoverReply r : servers_) {
        if ((r.kinds & req.kinds) == 0 || (!req.name.empty() && req.name != r.name)) continue;
        Bytes stale;
        r.request_id = req.request_id + 1;
        wire::EncodeDiscoverReply(r, &stale);
        send(stale);
        Bytes d;
        r.request_id = req.request_id;
        wire::EncodeDiscoverReply(r, &d);
        send(d);
      }
    }
  }

  std::vector<wire::DiscoverReply> servers_;
  uint16_t port_ = 0;
  platform::UniqueFd fd_;
  platform::Event stop_;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// Accepts connections one after another and runs the handler on each, on its own thread.
// A handler that wants to keep talking moves the descriptor out.
class FakeTcpServer {
 public:
  using Handler = std::function<void(platform::UniqueFd& fd)>;

  explicit FakeTcpServer(Handler handler)
      : handler_(std::move(handler)), fd_(BindLoopback(SOCK_STREAM, &port_)) {
    ::listen(fd_.Get(), 8);
    thread_ = std::thread([this] { Run(); });
  }
  ~FakeTcpServer() { Stop(); }
  // Ends the accept thread; a fixture calls it before the state its handler touches goes.
  void Stop() {
    stop_.Set();
    if (thread_.joinable()) thread_.join();
  }
  uint16_t port() const { return port_; }
  int accepted() const { return accepted_; }

 private:
  void Run() {
    for (;;) {
      pollfd p[2] = {{fd_.Get(), POLLIN, 0}, {stop_.Fd(), POLLIN, 0}};
      if (::poll(p, 2, -1) <= 0 || (p[1].revents & POLLIN)) return;
      platform::UniqueFd c(::accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!c) continue;
      ++accepted_;
      handler_(c);
    }
  }

  Handler handler_;
  uint16_t port_ = 0;
  platform::UniqueFd fd_;
  platform::Event stop_;
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

}  // namespace orvi::norvane::testing
