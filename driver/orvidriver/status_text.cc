/*
 * Formats a PortReport as the text shown for one port. Each line is built in a 256-byte buffer,
 * where snprintf truncates anything longer, and then appended to the result.
 */
#include "driver/orvidriver/status_text.h"

#include <cstdio>

namespace orvi::driver {

namespace {

const char* ParityName(uint8_t parity) {
  switch (parity) {
    case 0: return "no parity";
    case 1: return "odd parity";
    case 2: return "even parity";
    case 3: return "mark parity";
    case 4: return "space parity";
    // Any code outside 0 to 4 prints as unknown instead of failing.
    default: return "unknown parity";
  }
}

}  // namespace

std::string DescribePort(const PortReport& r, const std::string& link) {
  char line[256];
  std::string out;
  std::snprintf(line, sizeof line, "%s: %s -> %s\n", r.port, link.c_str(),
                r.pts[0] ? r.pts : "(no pseudo-terminal)");
  out += line;
  std::snprintf(line, sizeof line, "  session: %s\n", r.session);
  out += line;
  // Without a modem status, the lines, byte counters and format are all left out.
  if (r.has_modem_status) {
    char lines[32];
    DescribeModemStatus(r.modem_status, lines);
    std::snprintf(line, sizeof line, "  modem status: 0x%02X (%s)\n", r.modem_status, lines);
    out += line;
    std::snprintf(line, sizeof line, "  DTR %s, RTS %s\n", r.dtr ? "on" : "off",
                  r.rts ? "on" : "off");
    out += line;
    // The casts match %llu whatever width the counters have.
    std::snprintf(line, sizeof line, "  bytes: %llu to the line, %llu from the line\n",
                  static_cast<unsigned long long>(r.bytes_to_line),
                  static_cast<unsigned long long>(r.bytes_from_line));
    out += line;
    // A zero rate leaves out the line-format line.
    if (r.baud != 0) {
      std::snprintf(line, sizeof line, "  line: %u bit/s, %u data bits, %s, %s%s\n", r.baud,
                    r.data_bits, ParityName(r.parity),
                    r.stop_code == 0 ? "1 stop bit" : "2 stop bits",
                    r.format_override ? " (data bits and parity from the preload library)" : "");
      out += line;
    }
  } else {
    out += "  modem status: none (no application has the port open)\n";
  }
  return out;
}

}  // namespace orvi::driver
