#pragma once
// The remote end of a transfer for the bench and the fault tests: TCP listeners on 127.0.0.1
// (port 0, the kernel picks) that play a line's far side. The same peer serves our chain and
// socat, so both relays meet the same remote.
//
//   sink    keeps what arrives (Telnet-decoded on a Telnet listener)
//   source  after the first byte arrives, sends its data once (0xFF doubled on Telnet)
//   echo    sends back what arrives
//   silent  takes what arrives and never answers
//
// A Telnet listener answers option offers once each: BINARY and SUPPRESS-GO-AHEAD are agreed,
// every other option refused, so no line-control traffic follows.
//
// One thread runs the sockets; the other methods may be called from any thread.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/chain/steady_ns.h"
#include "platform/unique_fd.h"

namespace orvi::bench {

enum class PeerMode : uint8_t { kSink, kSource, kEcho, kSilent };

// What one connection has done so far. Times are SteadyNs().
struct PeerConnection {
  bool open = false;
  uint64_t received = 0;  // data bytes, after Telnet decoding
  uint64_t sent = 0;      // echo: data bytes sent back
  uint64_t accepted_ns = 0;
  uint64_t last_receive_ns = 0;
  uint64_t source_done_ns = 0;  // source: the last byte went to the socket
  std::vector<uint8_t> data;    // sink: everything received
};

class LoopbackPeer {
 public:
  LoopbackPeer();
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  // Adds a listener; its port, or 0 on failure. Before or after Start().
  uint16_t Listen(PeerMode mode, bool telnet);
  // What the source listener's connections send (shared, not copied per connection).
  void SetSourceData(uint16_t listener, std::vector<uint8_t> data);
  bool Start();
  void Stop();

  // Connections accepted so far on the listener, and how many are still open.
  size_t Accepted(uint16_t listener);
  size_t OpenCount(uint16_t listener);
  bool WaitAccepted(uint16_t listener, size_t count, int timeout_ms);
  bool WaitOpenCount(uint16_t listener, size_t count, int timeout_ms);
  // Waits until connection `index` (in accept order) has received `bytes` or has closed;
  // true when the bytes came.
  bool WaitReceived(uint16_t listener, size_t index, uint64_t bytes, int timeout_ms);
  // A copy of connection `index`'s record (empty record when there is none).
  PeerConnection Connection(uint16_t listener, size_t index);
  // Closes every open connection of the listener at once, as a server that drops its clients:
  // with a reset, or with an orderly close (what was sent before still arrives).
  void DropAll(uint16_t listener, bool reset);

 private:
  struct Listener;
  struct Conn;

  void Run();
  void Wake();
  void Accept(Listener& l);
  void ReadConn(Conn& c);
  void WriteConn(Conn& c);
  void CloseConn(Conn& c);
  Listener* Find(uint16_t port);
  template <typename Pred>
  bool WaitFor(int timeout_ms, Pred pred);

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::vector<std::unique_ptr<Conn>> conns_;
  platform::UniqueFd wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace orvi::bench
