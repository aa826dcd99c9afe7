#pragma once
// The Telnet layer of one session on its stream connection: the engine, the bytes that wait
// for the connection to take them, and received bytes the engine could not take yet.
//
// Every Telnet byte the session sends (offers, answers, COM port commands, line data) goes
// out through one link, in order, so a command the connection took only in part is finished
// before anything else follows it. Nothing is dropped: what cannot go now waits here, and
// line data the link cannot take stays with the caller.
//
// Thread: the session's own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "Service/telnet/byte_buffer.h"
#include "Service/telnet/line_settings.h"
#include "Service/telnet/telnet_engine.h"
#include "contracts/norvane.h"

namespace orvi::telnet {

// Bytes waiting for the connection. Far above what the session queues in one pass.
inline constexpr size_t kTelnetQueueSize = 8192;
// Line data is escaped through a buffer of this size (each 255 takes two bytes).
inline constexpr size_t kTelnetTransmitSize = 2048;

class TelnetLink {
 public:
  // The opening offers. Result as SendCommand.
  int SendOpeningOffers(Norvane& net, int handle);

  // One receive step: sends what waits, receives once (at most 1024 bytes) unless bytes of
  // an earlier receive are still undecoded, decodes into `line_out`, and sends the answers.
  // Returns the line bytes appended (0 or more), or -1 when the connection has failed or
  // closed: a dead Telnet connection is reported, so the session can end it as a Raw one.
  int TelnetReceive(Norvane& net, int handle, LineSettings& line, ByteBuffer& line_out);

  // Queues a whole command behind what waits and sends what it can. 1 queued, 0 no room
  // (nothing queued), -1 the connection failed.
  int SendCommand(Norvane& net, int handle, std::span<const uint8_t> command);

  // Line data with each 255 doubled. Returns the number of data bytes the connection took
  // (0 while earlier bytes still wait), -1 when it failed. Bytes not taken stay with the
  // caller; a doubled 255 the connection took only half of is finished from the queue.
  int SendData(Norvane& net, int handle, std::span<const uint8_t> data);

  // Sends what waits. 1 nothing left, 0 some left, -1 the connection failed.
  int Flush(Norvane& net, int handle);

  bool HasQueuedOutput() const { return !queue_.Empty(); }
  // Received bytes not decoded yet (the line buffer was full): call TelnetReceive again before
  // waiting on the connection.
  bool HasUndecodedInput() const { return input_pos_ < input_len_; }
  // The last receive filled the input buffer: more is likely waiting on the connection.
  bool LastReceiveFull() const { return input_len_ == input_.size(); }

  bool ComPortAgreed() const { return engine_.ComPortAgreed(); }
  const TelnetEngine& Engine() const { return engine_; }

 private:
  TelnetEngine engine_;
  FixedByteBuffer<kTelnetQueueSize> queue_;
  std::array<uint8_t, kTelnetReceiveSize> input_{};
  size_t input_pos_ = 0;
  size_t input_len_ = 0;
};

}  // namespace orvi::telnet
