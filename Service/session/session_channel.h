#pragma once
// How a session reaches the driver: the four pipes of its set, seen from the service's side.
// The session engine and the open procedure talk only to this interface, so the loop runs in
// tests over in-memory or socketpair fakes.
//
// Thread: the owning session's only.

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvi::session {

class SessionChannel {
 public:
  virtual ~SessionChannel() = default;

  // ControlWrite (requests). Bytes read (at most cap), 0 when none wait, -1 when the driver has
  // closed its end or the pipe failed.
  virtual int ReadControl(uint8_t* buf, size_t cap) = 0;

  // ControlRead (replies). Writes all of it; false when the pipe is gone. A channel may hold
  // replies and write several at once. Those that tell the driver nothing new (a RepSent
  // count, a RepModemStatus that repeats the last one) may wait until the session waits
  // (FlushControl) or the holding room is full; any other reply goes out at the pass's end
  // (EndOfPass) and before any line data that followed it. Line bytes held before a reply
  // are written before it.
  virtual bool WriteControl(std::span<const uint8_t> bytes) = 0;
  virtual bool FlushControl() { return true; }
  virtual void EndOfPass() {}

  // DataWrite (bytes for the line). Peek copies without taking; Discard takes n bytes that a
  // peek showed. Both: bytes, 0 when none wait, -1 when the driver has closed its end.
  virtual int PeekData(uint8_t* buf, size_t cap) = 0;
  virtual int DiscardData(size_t n) = 0;
  // Bytes of DataWrite that the channel has already read from its descriptor, which therefore
  // no longer shows them as readable.
  virtual bool DataPending() const { return false; }

  // DataRead (bytes from the line). Bytes taken now (possibly fewer than offered, 0 when the
  // pipe is full), -1 when the pipe is gone. Line bytes the channel holds go first.
  virtual int WriteData(std::span<const uint8_t> bytes) = 0;
  // A channel may hold line bytes back while more follow at once, so that the driver reads
  // several receives at one wake-up. True when it took all of `bytes` so; false when they do
  // not fit (nothing taken: WriteData them). Held bytes go out before any later line bytes,
  // before any reply written after them (FlushControl, EndOfPass) and at FlushData.
  virtual bool HoldData(std::span<const uint8_t> bytes) {
    (void)bytes;
    return false;
  }
  // Writes the held line bytes, waiting for room while the driver reads. 1 written (or none
  // held), 0 the service stopped first, -1 DataRead is gone.
  virtual int FlushData() { return 1; }
  // Drops what the driver has not read yet from DataRead where the transport allows it.
  virtual void FlushDataRead() = 0;

  // Descriptors to wait on, -1 where there is none: readable requests, readable data for the
  // line, writable room on DataRead.
  virtual int ControlWaitFd() const = 0;
  virtual int DataWaitFd() const = 0;
  virtual int DataReadWaitFd() const = 0;

  // Flush, disconnect and close the four pipes, in the set's order. Idempotent.
  virtual void Close() = 0;
};

}  // namespace orvi::session
