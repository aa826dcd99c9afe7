#pragma once
// The application's side of a serial port under test: opens a port link (ours or socat's) the
// way a serial program does, in raw mode, and moves bytes with deadlines, telling a hang-up
// (the port went away under the application) from silence.
//
// Used by one thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace orvi::bench {

enum class PortEnd : uint8_t {
  kDone,     // the bytes asked for moved
  kTimeout,  // the deadline passed first
  kHangUp,   // the port was hung up (the pty went away)
  kError,    // another error
};

const char* PortEndText(PortEnd end);

class AppPort {
 public:
  // 0, or the errno of the failed open or termios call.
  int Open(const std::string& path);
  void Close() { fd_.Reset(); }
  bool IsOpen() const { return fd_.Valid(); }
  int fd() const { return fd_.Get(); }

  // Writes every byte; `written` (optional) gets how many went.
  PortEnd WriteAll(std::span<const uint8_t> bytes, int timeout_ms, size_t* written = nullptr);
  // Appends to `out` until `want` bytes came in this call.
  PortEnd Read(size_t want, std::vector<uint8_t>* out, int timeout_ms);
  // Appends everything that comes until the port is hung up.
  PortEnd ReadUntilHangUp(std::vector<uint8_t>* out, int timeout_ms);
  // One call's worth of whatever is waiting, without waiting.
  size_t ReadAvailable(std::vector<uint8_t>* out);

 private:
  platform::UniqueFd fd_;
};

// Waits until `path` is a link (or file) that can be opened; false at the deadline.
bool WaitForPath(const std::string& path, int timeout_ms);

}  // namespace orvi::bench
