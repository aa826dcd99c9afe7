/*
 * Escapes a text byte by byte so it stays on one line: newline, tab and backslash become
 * two-character escapes, and other control bytes become \xHH.
 */
#include "Service/host/one_line.h"

namespace orvi::host {

std::string OneLine(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default:
        // The unsigned byte keeps bytes from 0x80 upward out of this test, so they pass through
        // unchanged. For example, 0x1B becomes \x1B through the high and low nibble lookups.
        if (b < 0x20 || b == 0x7F) {
          out += "\\x";
          out += kHex[b >> 4];
          out += kHex[b & 0x0F];
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace orvi::host
