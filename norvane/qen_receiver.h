#pragma once
// The client's side of a QEN line's incoming stream: frames in, receive results out. Data
// frames are merged into the caller's buffer up to its capacity (a frame larger than the room
// left is delivered in parts); an event is delivered on its own, after the data before it.
// No I/O of its own apart from ReadFrom; owned by one connection, used by one thread.

#include <cstddef>
#include <cstdint>
#include <span>

#include "norvane/net.h"

namespace orvi::norvane {

class QenReceiver {
 public:
  explicit QenReceiver(uint8_t line) : line_(line) {}

  void Feed(std::span<const uint8_t> bytes) { buffer_.Append(bytes); }
  // The server closed the connection.
  void FeedEnd() { end_seen_ = true; }
  // One non-blocking read from the connection; notes its end.
  void ReadFrom(int fd) {
    if (!end_seen_ && buffer_.ReadFrom(fd) < 0) end_seen_ = true;
  }

  // Bytes (above 0, *length set), 0 when nothing complete is buffered, an event code (-23 to
  // -25, -8 to -12; *status set for -25), or -1 once the line has ended: after a terminating
  // event, an undecodable frame (reported once as -12), or the end of the connection.
  int Next(uint8_t* buffer, size_t capacity, uint16_t* length, uint16_t* status);

  bool Finished() const { return finished_; }

 private:
  int Fail(int code) {
    finished_ = true;
    return code;
  }

  uint8_t line_;
  FrameBuffer buffer_;
  size_t data_offset_ = 0;  // bytes of the first (data) frame already delivered
  bool end_seen_ = false;
  bool finished_ = false;
};

}  // namespace orvi::norvane
