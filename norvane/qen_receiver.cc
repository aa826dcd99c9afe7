/*
 * Turns the buffered incoming frames of one QEN line into receive results. Consecutive data frames
 * for the line are copied into the caller's buffer, while an event or a decode error is reported
 * only when the call has gathered no data yet.
 */
#include "norvane/qen_receiver.h"

#include <cstring>

#include "contracts/norvane_types.h"
#include "norvane/wire/qen.h"

namespace orvi::norvane {

int QenReceiver::Next(uint8_t* buffer, size_t capacity, uint16_t* length, uint16_t* status) {
  *length = 0;
  *status = 0;
  // Once finished, every later call fails.
  if (finished_) return kNorvaneFailure;
  if (buffer == nullptr) capacity = 0;
  if (capacity > UINT16_MAX) capacity = UINT16_MAX;
  size_t n = 0;
  for (;;) {
    wire::Frame f;
    const int r = buffer_.Peek(&f);
    if (r == wire::kWireTruncated) {
      if (n > 0) break;
      // An incomplete frame means wait (0), unless the connection has ended, which finishes the
      // line.
      return end_seen_ ? Fail(kNorvaneFailure) : 0;
    }
    if (r != wire::kWireOk) {
      if (n > 0) break;
      return Fail(kQenBadPacket);
    }
    if (f.type == wire::kQenData) {
      wire::QenDataMsg m;
      if (wire::DecodeQenData(f.payload, &m) != wire::kWireOk || m.line != line_ ||
          data_offset_ >= m.bytes.size()) {
        if (n > 0) break;
        return Fail(kQenBadPacket);
      }
      const size_t avail = m.bytes.size() - data_offset_;
      const size_t room = capacity - n;
      const size_t take = avail < room ? avail : room;
      // With no room left the frame stays in place for the next call.
      if (take == 0) break;
      std::memcpy(buffer + n, m.bytes.data() + data_offset_, take);
      n += take;
      data_offset_ += take;
      if (data_offset_ == m.bytes.size()) {
        buffer_.Pop(f.size);
        data_offset_ = 0;
      }
      continue;
    }
    if (n > 0) break;  // the data before an event goes first
    if (f.type != wire::kQenEvent) return Fail(kQenBadPacket);
    wire::QenEventMsg e;
    if (wire::DecodeQenEvent(f.payload, &e) != wire::kWireOk || e.line != line_) {
      return Fail(kQenBadPacket);
    }
    buffer_.Pop(f.size);
    if (e.event == wire::kQenEventModemStatus) *status = e.status;
    const int code = wire::QenEventResult(e.event);
    // A terminating event finishes the line after returning its code.
    return wire::QenEventEndsLine(e.event) ? Fail(code) : code;
  }
  *length = static_cast<uint16_t>(n);
  return static_cast<int>(n);
}

}  // namespace orvi::norvane
