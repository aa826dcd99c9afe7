/*
 * Runs the peer's sockets on one background thread, which polls an eventfd, every listener and
 * every open connection, and handles the ready sockets while holding mu_. Listen, SetSourceData
 * and DropAll change that state under the same mutex and call Wake so the loop rebuilds its poll
 * set. The Wait methods sleep on cv_, which the loop notifies after each pass. On a Telnet
 * listener, received bytes first go through a per-connection decoder; then the listener's mode
 * keeps them, echoes them, drops them or uses them to start the source data. Connections are not
 * freed while the peer lives, so their records stay readable after they close.
 */
#include "bench/chain/loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <span>

namespace orvi::bench {

namespace {

constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kOptBinary = 0;
constexpr uint8_t kOptSuppressGoAhead = 3;

// An echo connection stops reading while this much waits to go back.
constexpr size_t kEchoBacklog = 256 * 1024;
// The largest single recv. ReadConn reads at most four of these per poll pass, so one busy
// connection cannot hold the loop for long.
constexpr size_t kReadChunk = 64 * 1024;

bool Agreed(uint8_t option) { return option == kOptBinary || option == kOptSuppressGoAhead; }

}  // namespace

// Owned by listeners_. conns holds raw pointers into conns_, and they stay valid because no Conn
// is removed. open counts the connections not yet passed to CloseConn.
struct LoopbackPeer::Listener {
  platform::UniqueFd fd;
  uint16_t port = 0;
  PeerMode mode = PeerMode::kSink;
  bool telnet = false;
  std::shared_ptr<const std::vector<uint8_t>> source;  // escaped for Telnet already
  std::vector<Conn*> conns;                            // accept order
  size_t open = 0;
};

// One accepted socket, owned by conns_. out holds bytes waiting to be sent, starting at out_pos.
// source_pos walks the listener's shared source data for this connection alone.
struct LoopbackPeer::Conn {
  platform::UniqueFd fd;
  Listener* listener = nullptr;
  PeerConnection record;
  // Telnet receive state.
  enum class Telnet : uint8_t { kData, kIac, kOption, kSb, kSbIac } state = Telnet::kData;
  // The WILL, WONT, DO or DONT byte seen after IAC, kept until its option byte arrives.
  uint8_t command = 0;
  // One bit per option and direction, so each offer is answered once and a repeated offer gets no
  // reply.
  std::bitset<256> answered_will, answered_do;
  std::vector<uint8_t> out;  // replies and echoed bytes
  size_t out_pos = 0;
  bool source_started = false;
  size_t source_pos = 0;

  size_t Pending() const { return out.size() - out_pos; }
};

// The eventfd is nonblocking, so Wake never stalls its caller. If the eventfd cannot be created,
// Start refuses to run.
LoopbackPeer::LoopbackPeer() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

LoopbackPeer::~LoopbackPeer() { Stop(); }

// Binding to port zero lets the kernel choose the port, and getsockname reads the chosen one back.
// On any failure the UniqueFd closes the socket and 0 is returned.
uint16_t LoopbackPeer::Listen(PeerMode mode, bool telnet) {
  platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.Valid()) return 0;
  const int one = 1;
  setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 0;
  if (listen(fd.Get(), 1024) != 0) return 0;
  socklen_t len = sizeof a;
  if (getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  auto l = std::make_unique<Listener>();
  l->fd = std::move(fd);
  l->port = ntohs(a.sin_port);
  l->mode = mode;
  l->telnet = telnet;
  const uint16_t port = l->port;
  {
    std::lock_guard<std::mutex> lock(mu_);
    listeners_.push_back(std::move(l));
  }
  // Makes the running loop add the new listener to its poll set. Otherwise the listener would wait
  // for unrelated activity.
  Wake();
  return port;
}

// Escapes once here rather than per connection: each IAC byte is doubled, so {1, 255, 2} is stored
// as {1, 255, 255, 2}. A port with no listener is ignored.
void LoopbackPeer::SetSourceData(uint16_t listener, std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> lock(mu_);
  Listener* l = Find(listener);
  if (l == nullptr) return;
  if (l->telnet) {
    std::vector<uint8_t> escaped;
    escaped.reserve(data.size() + data.size() / 128 + 16);
    for (uint8_t b : data) {
      escaped.push_back(b);
      if (b == kIac) escaped.push_back(kIac);
    }
    data = std::move(escaped);
  }
  l->source = std::make_shared<const std::vector<uint8_t>>(std::move(data));
}

// Fails when the eventfd is missing or the thread already runs. After Stop has joined the thread,
// Start can run it again because stop_ is cleared.
bool LoopbackPeer::Start() {
  if (!wake_.Valid() || thread_.joinable()) return false;
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

// stop_ is set under mu_ because Run reads it under the lock. Wake is needed because the loop's
// poll has no timeout.
void LoopbackPeer::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  Wake();
  thread_.join();
}

// Any nonzero counter makes the eventfd readable, so several Wakes before one poll end in a single
// wakeup.
void LoopbackPeer::Wake() {
  const uint64_t one = 1;
  (void)!write(wake_.Get(), &one, sizeof one);
}

// Linear search by port; the caller must hold mu_.
LoopbackPeer::Listener* LoopbackPeer::Find(uint16_t port) {
  for (auto& l : listeners_) {
    if (l->port == port) return l.get();
  }
  return nullptr;
}

// The predicate runs with mu_ held, once at the start and again after each notify from the loop or
// DropAll. The result is the predicate's value when the time runs out.
template <typename Pred>
bool LoopbackPeer::WaitFor(int timeout_ms, Pred pred) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), pred);
}

size_t LoopbackPeer::Accepted(uint16_t listener) {
  std::lock_guard<std::mutex> lock(mu_);
  Listener* l = Find(listener);
  return l == nullptr ? 0 : l->conns.size();
}

size_t LoopbackPeer::OpenCount(uint16_t listener) {
  std::lock_guard<std::mutex> lock(mu_);
  Listener* l = Find(listener);
  return l == nullptr ? 0 : l->open;
}

bool LoopbackPeer::WaitAccepted(uint16_t listener, size_t count, int timeout_ms) {
  return WaitFor(timeout_ms, [&] {
    Listener* l = Find(listener);
    return l != nullptr && l->conns.size() >= count;
  });
}

// Needs exact equality, so the caller passes a count it expects to see, such as the open count
// before its own connection opened.
bool LoopbackPeer::WaitOpenCount(uint16_t listener, size_t count, int timeout_ms) {
  return WaitFor(timeout_ms, [&] {
    Listener* l = Find(listener);
    return l != nullptr && l->open == count;
  });
}

// The wait also ends when the connection closes, so done records whether the bytes came rather
// than the close. An index not yet accepted keeps the wait going.
bool LoopbackPeer::WaitReceived(uint16_t listener, size_t index, uint64_t bytes, int timeout_ms) {
  bool done = false;
  WaitFor(timeout_ms, [&] {
    Listener* l = Find(listener);
    if (l == nullptr || index >= l->conns.size()) return false;
    const PeerConnection& r = l->conns[index]->record;
    done = r.received >= bytes;
    return done || !r.open;
  });
  return done;
}

// Returns a copy, sink data included, so the caller reads it without holding the lock.
PeerConnection LoopbackPeer::Connection(uint16_t listener, size_t index) {
  std::lock_guard<std::mutex> lock(mu_);
  Listener* l = Find(listener);
  if (l == nullptr || index >= l->conns.size()) return {};
  return l->conns[index]->record;
}

// With reset, SO_LINGER turned on with a zero timeout makes the close send a TCP reset instead of
// an orderly end. Waiters are then notified, and the loop is woken so it stops polling the closed
// descriptors.
void LoopbackPeer::DropAll(uint16_t listener, bool reset) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    Listener* l = Find(listener);
    if (l == nullptr) return;
    for (Conn* c : l->conns) {
      if (!c->record.open) continue;
      if (reset) {
        const linger hard{1, 0};
        setsockopt(c->fd.Get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      }
      CloseConn(*c);
    }
  }
  cv_.notify_all();
  Wake();
}

// owners and is_listener run parallel to fds from index 1 on, because fds[0] is the wake eventfd.
// The poll set is rebuilt from current state on every pass.
void LoopbackPeer::Run() {
  std::vector<pollfd> fds;
  std::vector<void*> owners;  // Listener* or Conn* per entry after the wake fd
  std::vector<bool> is_listener;
  for (;;) {
    fds.clear();
    owners.clear();
    is_listener.clear();
    fds.push_back(pollfd{wake_.Get(), POLLIN, 0});
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stop_) break;
      for (auto& l : listeners_) {
        fds.push_back(pollfd{l->fd.Get(), POLLIN, 0});
        owners.push_back(l.get());
        is_listener.push_back(true);
      }
      for (auto& c : conns_) {
        if (!c->record.open) continue;
        short events = 0;
        // An echo connection stops reading once kEchoBacklog bytes wait to go back, so a client
        // that never reads is not buffered without bound. Connections in other modes always read.
        if (c->listener->mode != PeerMode::kEcho || c->Pending() < kEchoBacklog) events |= POLLIN;
        // A source connection asks for POLLOUT only after its first received byte, and only while
        // source data is left.
        const bool sourcing = c->source_started && c->listener->source &&
                              c->source_pos < c->listener->source->size();
        if (c->Pending() > 0 || sourcing) events |= POLLOUT;
        fds.push_back(pollfd{c->fd.Get(), events, 0});
        owners.push_back(c.get());
        is_listener.push_back(false);
      }
    }
    // No timeout: only socket activity or Wake ends the wait. A poll error other than EINTR ends
    // the loop.
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    // Reading the eventfd returns its counter and resets it to zero, so the next poll blocks
    // again.
    if (fds[0].revents != 0) {
      uint64_t v;
      (void)!read(wake_.Get(), &v, sizeof v);
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        if (is_listener[i - 1]) {
          Accept(*static_cast<Listener*>(owners[i - 1]));
          continue;
        }
        Conn& c = *static_cast<Conn*>(owners[i - 1]);
        // Skips a connection that DropAll closed between the poll and this point.
        if (!c.record.open) continue;
        // Writing first frees room in out. After the read, replies and echoed bytes go out at once
        // instead of waiting for the next poll.
        if ((fds[i].revents & POLLOUT) != 0) WriteConn(c);
        if (c.record.open && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) ReadConn(c);
        if (c.record.open && c.Pending() > 0) WriteConn(c);
      }
    }
    // Notified after every pass, so each waiter checks its predicate again.
    cv_.notify_all();
  }
  // On stop, connections still open are closed; the listeners remain until the peer is destroyed.
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& c : conns_) {
    if (c->record.open) CloseConn(*c);
  }
}

// Accepts until accept4 fails, which on the nonblocking listener includes an empty queue.
// TCP_NODELAY keeps one-byte echoes from being held back by Nagle's algorithm.
void LoopbackPeer::Accept(Listener& l) {
  for (;;) {
    const int fd = accept4(l.fd.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Conn>();
    c->fd.Reset(fd);
    c->listener = &l;
    c->record.open = true;
    c->record.accepted_ns = SteadyNs();
    // The listener's list keeps accept order, which is the index that WaitReceived and Connection
    // use.
    l.conns.push_back(c.get());
    ++l.open;
    conns_.push_back(std::move(c));
  }
}

// EAGAIN ends the call. End of stream or any other error closes the connection. On Telnet, a state
// machine keeps data bytes, turns IAC IAC into one 255 and strips commands; its state carries over
// across chunks.
void LoopbackPeer::ReadConn(Conn& c) {
  std::array<uint8_t, kReadChunk> buffer;
  std::vector<uint8_t> data;
  for (int round = 0; round < 4; ++round) {
    const ssize_t n = recv(c.fd.Get(), buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      CloseConn(c);
      break;
    }
    data.clear();
    const std::span<const uint8_t> got(buffer.data(), static_cast<size_t>(n));
    if (!c.listener->telnet) {
      data.assign(got.begin(), got.end());
    } else {
      for (uint8_t b : got) {
        switch (c.state) {
          case Conn::Telnet::kData:
            if (b == kIac) c.state = Conn::Telnet::kIac;
            else data.push_back(b);
            break;
          case Conn::Telnet::kIac:
            if (b == kIac) {
              data.push_back(b);
              c.state = Conn::Telnet::kData;
            } else if (b >= kWill && b <= kDont) {
              c.command = b;
              c.state = Conn::Telnet::kOption;
            } else if (b == kSb) {
              c.state = Conn::Telnet::kSb;
            } else {
              c.state = Conn::Telnet::kData;
            }
            break;
          case Conn::Telnet::kOption:
            // Only WILL and DO are answered, once per option: IAC WILL 3 gets IAC DO 3, and IAC
            // WILL 1 gets IAC DONT 1. WONT and DONT are taken without a reply.
            if (c.command == kWill && !c.answered_will[b]) {
              c.answered_will[b] = true;
              c.out.insert(c.out.end(), {kIac, Agreed(b) ? kDo : kDont, b});
            } else if (c.command == kDo && !c.answered_do[b]) {
              c.answered_do[b] = true;
              c.out.insert(c.out.end(), {kIac, Agreed(b) ? kWill : kWont, b});
            }
            c.state = Conn::Telnet::kData;
            break;
          // Subnegotiation content is discarded up to IAC SE. An IAC followed by any other byte
          // stays inside the subnegotiation.
          case Conn::Telnet::kSb:
            if (b == kIac) c.state = Conn::Telnet::kSbIac;
            break;
          case Conn::Telnet::kSbIac:
            c.state = b == kSe ? Conn::Telnet::kData : Conn::Telnet::kSb;
            break;
        }
      }
    }
    // A chunk that held only Telnet commands counts as no data and does not stamp last_receive_ns.
    if (data.empty()) continue;
    c.record.received += data.size();
    c.record.last_receive_ns = SteadyNs();
    switch (c.listener->mode) {
      case PeerMode::kSink:
        c.record.data.insert(c.record.data.end(), data.begin(), data.end());
        break;
      // In source mode, incoming data serves only as the trigger to start sending.
      case PeerMode::kSource:
        c.source_started = true;
        break;
      case PeerMode::kSilent:
        break;
      case PeerMode::kEcho:
        // Echoed data is escaped again on Telnet, so sent counts data bytes while out can grow by
        // more.
        for (uint8_t b : data) {
          c.out.push_back(b);
          if (c.listener->telnet && b == kIac) c.out.push_back(kIac);
        }
        c.record.sent += data.size();
        break;
    }
  }
}

// Drains out first, so replies and echoes go ahead of source data, then sends the shared source
// from source_pos. EAGAIN waits for the next POLLOUT, and a failed or zero send closes the
// connection. MSG_NOSIGNAL keeps a closed socket from raising SIGPIPE.
void LoopbackPeer::WriteConn(Conn& c) {
  while (c.Pending() > 0) {
    const ssize_t n = send(c.fd.Get(), c.out.data() + c.out_pos, c.Pending(),
                           MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      CloseConn(c);
      return;
    }
    c.out_pos += static_cast<size_t>(n);
  }
  // out is cleared only once it is fully sent, so it never keeps bytes that have already gone out.
  c.out.clear();
  c.out_pos = 0;
  const auto& source = c.listener->source;
  if (!c.source_started || !source) return;
  while (c.source_pos < source->size()) {
    const ssize_t n = send(c.fd.Get(), source->data() + c.source_pos, source->size() - c.source_pos,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      CloseConn(c);
      return;
    }
    c.source_pos += static_cast<size_t>(n);
    // Stamped when the last source byte is handed to the socket, not when the client receives it.
    if (c.source_pos == source->size()) c.record.source_done_ns = SteadyNs();
  }
}

// Every caller checks record.open first, so open drops by exactly one per connection. The Conn
// stays in conns_ so its record remains readable.
void LoopbackPeer::CloseConn(Conn& c) {
  c.fd.Reset();
  c.record.open = false;
  --c.listener->open;
}

}  // namespace orvi::bench
