#pragma once
// The line settings a session keeps for its remote line: what the driver last set, and the
// modem lines the server last reported. One per session, all zero at the start.

#include <cstdint>

namespace orvi::telnet {

struct LineSettings {
  uint32_t rate = 0;        // bits per second; also the TERMINAL-SPEED answer
  uint8_t data_size = 0;    // 5 to 8
  uint8_t parity = 0;       // Telnet parity value: 1 none, 2 odd, 3 even, 4 mark, 5 space
  uint8_t stop_size = 0;    // 1 or 2
  // Last NOTIFY-MODEMSTATE: CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80, low nibble the deltas.
  uint8_t remote_modem_state = 0;
  // Set by the first NOTIFY-MODEMSTATE; never cleared.
  bool remote_modem_state_reported = false;
};

// Modem-status byte bits as the driver channel reports them (the upper half of a UART
// modem-status register, the same layout as NOTIFY-MODEMSTATE's upper half).
inline constexpr uint8_t kModemStatusCts = 0x10;
inline constexpr uint8_t kModemStatusDsr = 0x20;
inline constexpr uint8_t kModemStatusRi = 0x40;
inline constexpr uint8_t kModemStatusDcd = 0x80;
inline constexpr uint8_t kModemStatusLines = 0xF0;

// A NOTIFY-MODEMSTATE carries the states of the four lines, not their changes: once the
// server has reported, the session's lines are the last report; until then they stay as the
// session set them. The delta bits are not lines and are never passed on.
inline uint8_t ModemStatusFromRemote(uint8_t modem_status, const LineSettings& line) {
  if (!line.remote_modem_state_reported) return modem_status;
  return static_cast<uint8_t>(line.remote_modem_state & kModemStatusLines);
}

}  // namespace orvi::telnet
