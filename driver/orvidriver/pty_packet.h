#pragma once
// One read from a pty master in packet mode: a status byte, then the application's bytes when
// the status is 0. Pure; no I/O.

#include <cstdint>
#include <span>

namespace orvi::driver {

struct PtyPacket {
  bool valid = false;         // false for an empty read
  bool termios_changed = false;  // TIOCPKT_IOCTL: tcsetattr (EXTPROC on)
  bool flushed_input = false;    // TIOCPKT_FLUSHREAD: the application's tcflush(TCIFLUSH)
  bool flushed_output = false;   // TIOCPKT_FLUSHWRITE: tcflush(TCOFLUSH); the kernel dropped it
  std::span<const uint8_t> data;  // the application's bytes (status 0 only)
};

PtyPacket ParsePtyPacket(std::span<const uint8_t> read);

}  // namespace orvi::driver
