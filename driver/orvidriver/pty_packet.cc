#include "driver/orvidriver/pty_packet.h"

#include <sys/ioctl.h>

namespace orvi::driver {

PtyPacket ParsePtyPacket(std::span<const uint8_t> read) {
  PtyPacket p;
  if (read.empty()) return p;
  p.valid = true;
  const uint8_t status = read[0];
  if (status == TIOCPKT_DATA) {
    p.data = read.subspan(1);
    return p;
  }
  // A status packet is the byte alone; start/stop flags say nothing the service needs.
  p.termios_changed = (status & TIOCPKT_IOCTL) != 0;
  p.flushed_input = (status & TIOCPKT_FLUSHREAD) != 0;
  p.flushed_output = (status & TIOCPKT_FLUSHWRITE) != 0;
  return p;
}

}  // namespace orvi::driver
