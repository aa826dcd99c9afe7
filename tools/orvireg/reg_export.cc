/*
 * Renders keys and their values as REGEDIT4 text with CRLF line ends. FormatRegFile writes the
 * header, then a bracketed line for each key and one entry for each value. AppendValue picks the
 * form: a quoted string for REG_SZ data that is one NUL-terminated line of text, dword: for 4-byte
 * REG_DWORD, hex: for REG_BINARY, and hex(N): for everything else. A key or value name holding CR
 * or LF stops the whole export, and *out is written only on success.
 */
#include "tools/orvireg/reg_export.h"

#include <cstdio>
#include <string_view>

#include "platform/registry/registry.h"

namespace orvi::orvireg {
namespace {

// A hex line is broken once it reaches this column, leaving room for ",\" within 80.
constexpr size_t kFoldColumn = 77;

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

std::string Quote(std::string_view s) {
  std::string q = "\"";
  for (char c : s) {
    // Only backslash and quote are escaped, the two escapes the reader accepts.
    if (c == '\\' || c == '"') q.push_back('\\');
    q.push_back(c);
  }
  q.push_back('"');
  return q;
}

// Text that reads back as exactly these bytes: terminated once, nothing a line cannot hold.
bool WritableAsString(const ExportValue& v) {
  // REG_SZ data without its terminator, or with an embedded NUL or line break, is written as
  // hex(N) instead, so its bytes survive intact.
  if (v.type != reg::REG_SZ || v.data.empty() || v.data.back() != '\0') return false;
  std::string_view text(v.data.data(), v.data.size() - 1);
  return text.find('\0') == std::string_view::npos && !HasLineBreak(text);
}

void AppendHex(std::string prefix, std::string_view data, std::string* out) {
  size_t column = prefix.size();
  out->append(prefix);
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < data.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(data[i]);
    out->push_back(kDigits[b >> 4]);
    out->push_back(kDigits[b & 0xF]);
    // No comma follows the last byte.
    if (i + 1 == data.size()) break;
    out->push_back(',');
    // Each "xx," takes 3 columns. With lead "@=hex:" (6 columns), the column reaches 78 after the
    // 24th byte, so the line folds there. Continuation lines start at column 2 and fold after 25
    // bytes, at 77.
    column += 3;
    if (column >= kFoldColumn) {
      out->append("\\\r\n  ");
      column = 2;
    }
  }
  out->append("\r\n");
}

void AppendValue(const ExportValue& v, std::string* out) {
  std::string lead = v.name.empty() ? "@=" : Quote(v.name) + "=";
  if (WritableAsString(v)) {
    out->append(lead + Quote(std::string_view(v.data.data(), v.data.size() - 1)) + "\r\n");
    return;
  }
  if (v.type == reg::REG_DWORD && v.data.size() == 4) {
    uint32_t n = 0;
    // Data is little-endian: bytes 2a 00 00 00 give n = 42, written "dword:0000002a".
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(v.data[i]);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(n));
    out->append(lead + "dword:" + buf + "\r\n");
    return;
  }
  if (v.type == reg::REG_BINARY) {
    AppendHex(lead + "hex:", v.data, out);
    return;
  }
  char type[24];
  // The type number is written in lowercase hex without padding, the form Hex() in the reader
  // parses back.
  std::snprintf(type, sizeof type, "hex(%x):", static_cast<unsigned>(v.type));
  AppendHex(lead + type, v.data, out);
}

}  // namespace

bool FormatRegFile(const std::vector<ExportKey>& keys, std::string* out, std::string* error) {
  std::string text = "REGEDIT4\r\n";
  for (const ExportKey& key : keys) {
    if (HasLineBreak(key.path)) {
      *error = "key name with a line break cannot be exported: " + Quote(key.path);
      return false;
    }
    text.append("\r\n[" + key.path + "]\r\n");
    for (const ExportValue& v : key.values) {
      if (HasLineBreak(v.name)) {
        *error = "value name with a line break cannot be exported: " + Quote(v.name);
        return false;
      }
      AppendValue(v, &text);
    }
  }
  // The file ends with an empty line after the last key.
  text.append("\r\n");
  *out = std::move(text);
  return true;
}

}  // namespace orvi::orvireg
