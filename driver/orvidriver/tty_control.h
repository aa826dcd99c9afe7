#pragma once
// termios2 calls on a pty master, which read and set the slave's settings: exact rates (also
// those that have no B constant) and the flags the driver depends on. Kept apart because the
// kernel's termios2 header cannot share a file with <termios.h>.

#include <cstdint>

namespace orvi::driver {

struct TtyLine {
  uint32_t cflag = 0;
  uint32_t lflag = 0;
  uint32_t output_rate = 0;  // bits per second
};

// Raw, 9600 bits per second, 8 data bits, no parity, one stop bit, receiver on, modem lines
// ignored, and EXTPROC so that every tcsetattr of the application is reported. 0 or -1 (errno).
int MakeRawPort(int fd);

// 0 or -1 (errno).
int ReadTtyLine(int fd, TtyLine* out);

// Sets EXTPROC again when the application cleared it, so its next tcsetattr is still reported.
// 1 when it wrote, 0 when EXTPROC was on, -1 on failure.
int KeepExtproc(int fd);

// Discards what the slave holds for the application to read (a closed port keeps nothing for
// the next one), and sets EXTPROC on the way. The pty reports it as a status packet, which the
// caller reads away. 0 or -1 (errno).
int DiscardSlaveInput(int fd);

}  // namespace orvi::driver
