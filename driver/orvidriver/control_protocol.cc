/*
 * Converts the control socket's ASCII messages to and from structs, with no I/O. Every parser
 * first cuts the text into words with Split, then checks each word with ParseNumber or CopyWord. A
 * word that breaks a range or does not fit its field makes the whole message fail with -1, and
 * *out is then left as it was. The formatters write with snprintf and pass the count through
 * Finish, which turns truncation into -1. The last functions map the modem-status byte to TIOCM
 * bits and apply MODEM operations to DTR and RTS.
 */
#include "driver/orvidriver/control_protocol.h"

#include <sys/ioctl.h>

#include <cstdio>
#include <cstring>

namespace orvi::driver {

namespace {

// Splits on single spaces; at most `max` words. Returns the count, or -1 for more words,
// an empty word (double space) or a control character.
int Split(std::string_view text, std::string_view* words, int max) {
  // The whole text is checked before any split, so a line break or NUL anywhere rejects the
  // message.
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return -1;
  }
  // Empty text gives zero words, which every caller rejects through its word-count check.
  if (text.empty()) return 0;
  int n = 0;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(' ', start);
    // npos stays npos, so substr takes the rest of the text as the last word.
    const size_t length = end == std::string_view::npos ? end : end - start;
    const std::string_view word = text.substr(start, length);
    // A leading, trailing or doubled space yields an empty word, and n == max means one word more
    // than the array holds. Example: "OPEN " gives "OPEN" and then an empty word, so -1.
    if (word.empty() || n == max) return -1;
    words[n++] = word;
    if (end == std::string_view::npos) return n;
    start = end + 1;
  }
}

// Unsigned number in base 10 or 16, at most `max`.
bool ParseNumber(std::string_view word, int base, uint32_t max, uint32_t* out) {
  // Ten characters are enough for 0xFFFFFFFF in hex and for 4294967295 in decimal. There is no
  // sign and no 0x prefix.
  if (word.empty() || word.size() > 10) return false;
  uint64_t v = 0;
  for (char c : word) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    // Checked after every digit, so v never exceeds max * base + 15 and the 64-bit sum cannot
    // overflow. Example with max 8: "9" fails, while "08" passes as 8.
    if (v > max) return false;
  }
  *out = static_cast<uint32_t>(v);
  return true;
}

bool CopyWord(std::string_view word, char* out, size_t capacity) {
  // The word must leave a byte for the zero: capacity 16 takes at most 15 characters.
  if (word.size() >= capacity) return false;
  std::memcpy(out, word.data(), word.size());
  out[word.size()] = '\0';
  return true;
}

int Finish(int n, std::span<char> out) {
  // snprintf returns the length it wanted, so n >= out.size() means the text was cut off; a
  // negative n is an output error.
  if (n < 0 || static_cast<size_t>(n) >= out.size()) return -1;
  return n;
}

}  // namespace

int ParseControlRequest(std::string_view text, ControlRequest* out) {
  std::string_view w[4];
  const int n = Split(text, w, 4);
  // Each branch checks its own exact word count; the limit of four only bounds the array.
  if (n < 1) return -1;
  ControlRequest r;
  if (w[0] == "STATUS") {
    r.verb = ControlVerb::kStatus;
    if (n > 2) return -1;
    if (n == 2 && !CopyWord(w[1], r.port, sizeof r.port)) return -1;
  } else if (w[0] == "MODEM") {
    if (n != 3) return -1;
    r.verb = ControlVerb::kModem;
    if (w[1] == "SET") r.op = ModemOp::kSet;
    else if (w[1] == "BIS") r.op = ModemOp::kBis;
    else if (w[1] == "BIC") r.op = ModemOp::kBic;
    else return -1;
    if (!ParseNumber(w[2], 16, 0xFFFFFFFFu, &r.mask)) return -1;
  } else if (w[0] == "FORMAT") {
    if (n != 3) return -1;
    r.verb = ControlVerb::kFormat;
    uint32_t bits = 0, parity = 0;
    if (!ParseNumber(w[1], 10, 8, &bits) || bits < 5) return -1;
    if (!ParseNumber(w[2], 10, 4, &parity)) return -1;
    r.data_bits = static_cast<uint8_t>(bits);
    r.parity = static_cast<uint8_t>(parity);
  } else if (w[0] == "WAIT") {
    if (n != 2) return -1;
    r.verb = ControlVerb::kWait;
    if (!ParseNumber(w[1], 16, 0xFFFFFFFFu, &r.mask)) return -1;
  } else if (w[0] == "OPEN") {
    if (n != 1) return -1;
    r.verb = ControlVerb::kOpen;
  } else if (w[0] == "EXCL") {
    if (n != 2) return -1;
    r.verb = ControlVerb::kExclusive;
    uint32_t on = 0;
    if (!ParseNumber(w[1], 10, 1, &on)) return -1;
    r.exclusive = on != 0;
  } else {
    return -1;
  }
  *out = r;
  return 0;
}

int FormatControlRequest(const ControlRequest& r, std::span<char> out) {
  int n = -1;
  switch (r.verb) {
    case ControlVerb::kStatus:
      n = r.port[0] != '\0' ? std::snprintf(out.data(), out.size(), "STATUS %s", r.port)
                            : std::snprintf(out.data(), out.size(), "STATUS");
      break;
    case ControlVerb::kModem: {
      const char* op = r.op == ModemOp::kSet ? "SET" : r.op == ModemOp::kBis ? "BIS" : "BIC";
      // The mask is written as lowercase hex without a prefix, which ParseNumber with base 16
      // reads back.
      n = std::snprintf(out.data(), out.size(), "MODEM %s %x", op, r.mask);
      break;
    }
    case ControlVerb::kFormat:
      n = std::snprintf(out.data(), out.size(), "FORMAT %u %u", r.data_bits, r.parity);
      break;
    case ControlVerb::kWait:
      n = std::snprintf(out.data(), out.size(), "WAIT %x", r.mask);
      break;
    case ControlVerb::kOpen:
      n = std::snprintf(out.data(), out.size(), "OPEN");
      break;
    case ControlVerb::kExclusive:
      n = std::snprintf(out.data(), out.size(), "EXCL %d", r.exclusive ? 1 : 0);
      break;
  }
  return Finish(n, out);
}

int FormatPortReport(const PortReport& r, std::span<char> out) {
  // Three bytes hold two hex digits and the zero. "-" marks a missing status, and ParsePortReport
  // reads it back as has_modem_status false.
  char modem[4] = "-";
  if (r.has_modem_status) std::snprintf(modem, sizeof modem, "%02x", r.modem_status);
  const int n = std::snprintf(
      out.data(), out.size(),
      "OK port=%s pts=%s session=%s modem=%s dtr=%d rts=%d baud=%u format=%u,%u,%u override=%d"
      " to_line=%llu from_line=%llu",
      r.port[0] ? r.port : "-", r.pts[0] ? r.pts : "-", r.session[0] ? r.session : "-", modem,
      r.dtr ? 1 : 0, r.rts ? 1 : 0, r.baud, r.data_bits, r.stop_code, r.parity,
      r.format_override ? 1 : 0, static_cast<unsigned long long>(r.bytes_to_line),
      static_cast<unsigned long long>(r.bytes_from_line));
  return Finish(n, out);
}

int ParsePortReport(std::string_view text, PortReport* out) {
  std::string_view w[14];
  // Exactly 12 words are accepted: "OK" and eleven key=value fields.
  const int n = Split(text, w, 14);
  if (n != 12 || w[0] != "OK") return -1;
  PortReport r;
  // One flag per field: there are eleven field words, and a repeated key is rejected below, so
  // every field appears exactly once, in any order.
  bool seen[11] = {};
  for (int i = 1; i < n; ++i) {
    const size_t eq = w[i].find('=');
    if (eq == std::string_view::npos) return -1;
    const std::string_view key = w[i].substr(0, eq);
    const std::string_view value = w[i].substr(eq + 1);
    uint32_t v = 0;
    int slot;
    if (key == "port") {
      slot = 0;
      // "-" leaves the name empty, which matches how FormatPortReport writes an empty port or pts.
      // session has no such case, so "-" is copied as text.
      if (value != "-" && !CopyWord(value, r.port, sizeof r.port)) return -1;
    } else if (key == "pts") {
      slot = 1;
      if (value != "-" && !CopyWord(value, r.pts, sizeof r.pts)) return -1;
    } else if (key == "session") {
      slot = 2;
      if (!CopyWord(value, r.session, sizeof r.session)) return -1;
    } else if (key == "modem") {
      slot = 3;
      if (value != "-") {
        if (!ParseNumber(value, 16, 0xFF, &v)) return -1;
        r.has_modem_status = true;
        r.modem_status = static_cast<uint8_t>(v);
      }
    } else if (key == "dtr" || key == "rts" || key == "override") {
      slot = key == "dtr" ? 4 : key == "rts" ? 5 : 8;
      if (!ParseNumber(value, 10, 1, &v)) return -1;
      (key == "dtr" ? r.dtr : key == "rts" ? r.rts : r.format_override) = v != 0;
    } else if (key == "to_line" || key == "from_line") {
      slot = key == "to_line" ? 9 : 10;
      uint64_t count = 0;
      // Nineteen decimal digits always stay below 2^64, so count cannot overflow; longer counts
      // are refused.
      if (value.empty() || value.size() > 19) return -1;
      for (char c : value) {
        if (c < '0' || c > '9') return -1;
        count = count * 10 + static_cast<uint64_t>(c - '0');
      }
      (key == "to_line" ? r.bytes_to_line : r.bytes_from_line) = count;
    } else if (key == "baud") {
      slot = 6;
      if (!ParseNumber(value, 10, 0xFFFFFFFFu, &r.baud)) return -1;
    } else if (key == "format") {
      slot = 7;
      const size_t c1 = value.find(',');
      // c2 stays npos when the first comma is missing, so one check covers both commas. Example:
      // "8,0,0" gives c1 = 1 and c2 = 3, so the fields are "8", "0" and "0".
      const size_t c2 = c1 == std::string_view::npos ? c1 : value.find(',', c1 + 1);
      if (c2 == std::string_view::npos) return -1;
      uint32_t bits = 0, stop = 0, parity = 0;
      if (!ParseNumber(value.substr(0, c1), 10, 8, &bits) || bits < 5 ||
          !ParseNumber(value.substr(c1 + 1, c2 - c1 - 1), 10, 255, &stop) ||
          !ParseNumber(value.substr(c2 + 1), 10, 4, &parity)) {
        return -1;
      }
      r.data_bits = static_cast<uint8_t>(bits);
      r.stop_code = static_cast<uint8_t>(stop);
      r.parity = static_cast<uint8_t>(parity);
    } else {
      return -1;
    }
    if (seen[slot]) return -1;
    seen[slot] = true;
  }
  *out = r;
  return 0;
}

int FormatPortSummary(const PortSummary& summary, std::span<char> out) {
  const int n = std::snprintf(out.data(), out.size(), "OK port=%s in_use=%d",
                              summary.port[0] ? summary.port : "-", summary.in_use ? 1 : 0);
  return Finish(n, out);
}

int ParsePortSummary(std::string_view text, PortSummary* out) {
  std::string_view w[4];
  if (Split(text, w, 4) != 3 || w[0] != "OK") return -1;
  // Unlike the report, the fields come in a fixed order. A full report has twelve words and fails
  // the count check.
  if (w[1].substr(0, 5) != "port=" || w[2].substr(0, 7) != "in_use=") return -1;
  PortSummary s;
  if (!CopyWord(w[1].substr(5), s.port, sizeof s.port)) return -1;
  uint32_t v = 0;
  if (!ParseNumber(w[2].substr(7), 10, 1, &v)) return -1;
  s.in_use = v != 0;
  *out = s;
  return 0;
}

int FormatControlError(std::string_view reason, std::span<char> out) {
  for (char c : reason) {
    if (c == '\n' || c == '\r') return -1;
  }
  // %.*s stops after reason.size() bytes, so the view needs no terminating zero.
  const int n = std::snprintf(out.data(), out.size(), "ERR %.*s", static_cast<int>(reason.size()),
                              reason.data());
  return Finish(n, out);
}

int TiocmFromModemStatus(uint8_t s) {
  int bits = 0;
  // Only the upper four bits count. Example: 0x30 gives TIOCM_CTS | TIOCM_DSR.
  if (s & 0x10) bits |= TIOCM_CTS;
  if (s & 0x20) bits |= TIOCM_DSR;
  if (s & 0x40) bits |= TIOCM_RNG;
  if (s & 0x80) bits |= TIOCM_CD;
  return bits;
}

int TiocmFromReport(const PortReport& r) {
  int bits = r.has_modem_status ? TiocmFromModemStatus(r.modem_status) : 0;
  if (r.dtr) bits |= TIOCM_DTR;
  if (r.rts) bits |= TIOCM_RTS;
  return bits;
}

bool ModemChangeMatches(uint32_t mask, uint8_t old_status, uint8_t new_status) {
  // XOR marks the lines that flipped in either direction. Example: from 0x30 to 0x10 only
  // TIOCM_DSR changed, so a mask holding TIOCM_DSR matches and one with only TIOCM_CTS does not.
  const uint32_t changed =
      static_cast<uint32_t>(TiocmFromModemStatus(old_status) ^ TiocmFromModemStatus(new_status));
  return (changed & mask) != 0;
}

void ApplyModemOp(ModemOp op, uint32_t mask, bool* dtr, bool* rts) {
  // Only the DTR and RTS bits of mask matter. kSet also clears a line that is absent from mask,
  // while kBis and kBic leave an absent line as it was.
  const bool d = (mask & TIOCM_DTR) != 0;
  const bool r = (mask & TIOCM_RTS) != 0;
  switch (op) {
    case ModemOp::kSet:
      *dtr = d;
      *rts = r;
      break;
    case ModemOp::kBis:
      if (d) *dtr = true;
      if (r) *rts = true;
      break;
    case ModemOp::kBic:
      if (d) *dtr = false;
      if (r) *rts = false;
      break;
  }
}

int DescribeModemStatus(uint8_t s, std::span<char> out) {
  // Each line that is set adds its name and a blank. Example: 0x30 prints "CTS DSR " with n = 8;
  // index 7 becomes the zero and 7 is returned.
  const int n = std::snprintf(out.data(), out.size(), "%s%s%s%s", (s & 0x10) ? "CTS " : "",
                              (s & 0x20) ? "DSR " : "", (s & 0x40) ? "RI " : "",
                              (s & 0x80) ? "DCD " : "");
  if (n < 0 || static_cast<size_t>(n) >= out.size()) return -1;
  // With none of the four bits set, the text is "none".
  if (n == 0) return std::snprintf(out.data(), out.size(), "none");
  out[static_cast<size_t>(n) - 1] = '\0';  // the last blank
  return n - 1;
}

}  // namespace orvi::driver
