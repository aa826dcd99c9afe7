#pragma once
// Socket helpers of the library: a bounded TCP connect, bounded whole-buffer sends, and a
// buffer that cuts a TCP byte stream into frames.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "norvane/config.h"
#include "norvane/wire/frame.h"
#include "platform/unique_fd.h"

namespace orvi::norvane {

// Milliseconds left until a point on the monotonic clock.
class Deadline {
 public:
  explicit Deadline(int ms);
  int RemainingMs() const;
  bool Passed() const { return RemainingMs() == 0; }

 private:
  uint64_t end_ms_;
};

// Results of ConnectTcp.
inline constexpr int kConnected = 0;
inline constexpr int kConnectRefused = -22;  // refused, or not answered within the bound
inline constexpr int kConnectFailed = -1;

// Connects a non-blocking TCP socket within timeout_ms. The socket stays non-blocking, has
// TCP_NODELAY, and is closed on exec.
int ConnectTcp(const Endpoint& to, int timeout_ms, platform::UniqueFd* out);

// Sends every byte before the deadline; false on error or time out.
bool SendAll(int fd, std::span<const uint8_t> bytes, const Deadline& deadline);

// Bytes of a TCP stream not yet taken as frames. Bounded: it never holds more than one
// largest frame plus one read.
class FrameBuffer {
 public:
  static constexpr size_t kReadSize = 8192;
  static constexpr size_t kCapacity = wire::kFrameHeaderSize + wire::kMaxPayload + kReadSize;

  // The first complete frame (see wire::DecodeFrame); it stays until Pop.
  int Peek(wire::Frame* out) const;
  void Pop(size_t n);
  // One non-blocking read. >0 bytes read, 0 nothing available, -1 end of stream or error.
  int ReadFrom(int fd);
  void Append(std::span<const uint8_t> bytes);
  size_t Size() const { return data_.size() - start_; }
  // The bytes not yet popped.
  std::span<const uint8_t> Pending() const {
    return std::span<const uint8_t>(data_).subspan(start_);
  }

 private:
  std::vector<uint8_t> data_;
  size_t start_ = 0;
};

// Reads until one whole frame is in `buffer` or the deadline passes. kWireOk with the frame
// (still in the buffer); kWireTruncated on time out or end of stream; kWireOversized.
int ReadFrame(int fd, FrameBuffer* buffer, const Deadline& deadline, wire::Frame* out);

// One request, one reply: connect, send, read a frame, close. The reply's type and a copy of
// its payload. Results: kConnected, kConnectRefused, kConnectFailed.
int Exchange(const Endpoint& to, std::span<const uint8_t> request, int connect_ms, int reply_ms,
             uint8_t* type, std::vector<uint8_t>* payload);

}  // namespace orvi::norvane
