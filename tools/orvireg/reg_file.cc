#include "tools/orvireg/reg_file.h"

#include <cstdio>
#include <optional>

#include "platform/registry/registry.h"
#include "tools/orvireg/key_name.h"
#include "tools/orvireg/text_codec.h"

namespace orvi::orvireg {
namespace {

constexpr std::string_view kVersion4 = "REGEDIT4";
constexpr std::string_view kVersion5 = "Windows Registry Editor Version 5.00";

using Text = std::u32string_view;

bool IsSpace(char32_t c) { return c == ' ' || c == '\t'; }

Text TrimLeft(Text t) {
  while (!t.empty() && IsSpace(t.front())) t.remove_prefix(1);
  return t;
}

Text TrimRight(Text t) {
  while (!t.empty() && IsSpace(t.back())) t.remove_suffix(1);
  return t;
}

bool StartsWithFolded(Text t, std::string_view ascii) {
  if (t.size() < ascii.size()) return false;
  for (size_t i = 0; i < ascii.size(); ++i) {
    char32_t c = t[i];
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    if (c != static_cast<char32_t>(ascii[i])) return false;
  }
  return true;
}

int HexDigit(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// 1 to `max_digits` hex digits, nothing else.
bool ParseHexNumber(Text t, size_t max_digits, uint32_t* out) {
  if (t.empty() || t.size() > max_digits) return false;
  uint32_t v = 0;
  for (char32_t c : t) {
    int d = HexDigit(c);
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  *out = v;
  return true;
}

std::string CharName(char32_t c) {
  if (c == kBadText) return "bytes that are not valid text";
  char buf[32];
  std::snprintf(buf, sizeof buf, "character U+%04X", static_cast<unsigned>(c));
  return buf;
}

struct Line {
  Text text;
  int number;
};

std::vector<Line> SplitLines(const std::u32string& text) {
  std::vector<Line> lines;
  size_t start = 0;
  int number = 1;
  while (start <= text.size()) {
    size_t end = text.find(U'\n', start);
    if (end == std::u32string::npos) end = text.size();
    Text line(text.data() + start, end - start);
    if (!line.empty() && line.back() == U'\r') line.remove_suffix(1);
    lines.push_back({line, number++});
    if (end == text.size()) break;
    start = end + 1;
    if (start == text.size()) break;  // a final line end starts no further line
  }
  return lines;
}

class Reader {
 public:
  Reader(const std::u32string& text, bool version5) : lines_(SplitLines(text)), v5_(version5) {}

  RegFileParse Run() {
    if (lines_.empty() || !HeaderOk(lines_[0].text)) {
      Fail(1, "not a registry file: the first line must be \"REGEDIT4\" or \"" +
                  std::string(kVersion5) + "\"");
      return std::move(result_);
    }
    for (next_ = 1; next_ < lines_.size() && result_.ok();) {
      const Line& line = lines_[next_++];
      Text t = TrimLeft(line.text);
      if (t.empty() || t.front() == ';') continue;
      if (t.find(kBadText) != Text::npos) {
        Fail(line.number, "bytes that are not valid text in the file's encoding");
      } else if (t.find(U'\0') != Text::npos) {
        Fail(line.number, "NUL character in the line");
      } else if (t.front() == '[') {
        KeyLine(TrimRight(t), line.number);
      } else if (t.front() == '"' || t.front() == '@') {
        ValueLine(t, line.number);
      } else {
        Fail(line.number, "not a key, value or comment line");
      }
    }
    return std::move(result_);
  }

 private:
  bool HeaderOk(Text t) {
    t = TrimRight(t);
    std::string ascii;
    char32_t bad;
    if (!ToSingleByte(t, &ascii, &bad)) return false;
    return ascii == (v5_ ? kVersion5 : kVersion4);
  }

  void Fail(int line, std::string message) {
    if (result_.ok()) {
      result_.error_line = line;
      result_.error = std::move(message);
      result_.operations.clear();
    }
  }

  bool SingleByte(Text t, int line, std::string* out) {
    char32_t bad = 0;
    if (ToSingleByte(t, out, &bad)) return true;
    Fail(line, CharName(bad) + " does not fit the store's single-byte text");
    return false;
  }

  void KeyLine(Text t, int line) {
    if (t.back() != ']') {
      Fail(line, "key line without closing ']'");
      return;
    }
    Text inner = t.substr(1, t.size() - 2);
    bool remove = !inner.empty() && inner.front() == '-';
    if (remove) inner.remove_prefix(1);
    std::string name, subkey, error;
    if (!SingleByte(inner, line, &name)) return;
    if (!ParseKeyName(name, &subkey, &error)) {
      Fail(line, error);
      return;
    }
    if (remove && subkey.empty()) {
      Fail(line, "the hive itself cannot be deleted");
      return;
    }
    key_ = subkey;
    key_deleted_ = remove;
    RegOperation op;
    op.kind = remove ? RegOperation::Kind::kDeleteKey : RegOperation::Kind::kCreateKey;
    op.key = std::move(subkey);
    op.line = line;
    result_.operations.push_back(std::move(op));
  }

  // A quoted string with \\ and \" escapes; *rest gets what follows the closing quote.
  bool Quoted(Text t, int line, std::u32string* out, Text* rest) {
    out->clear();
    for (size_t i = 1; i < t.size(); ++i) {
      char32_t c = t[i];
      if (c == '"') {
        *rest = t.substr(i + 1);
        return true;
      }
      if (c == '\\') {
        if (i + 1 >= t.size() || (t[i + 1] != '\\' && t[i + 1] != '"')) {
          Fail(line, "unknown escape in a quoted string (only \\\\ and \\\" are known)");
          return false;
        }
        c = t[++i];
      }
      out->push_back(c);
    }
    Fail(line, "quoted string without closing '\"'");
    return false;
  }

  void ValueLine(Text t, int line) {
    if (!key_) {
      Fail(line, "value before the first key");
      return;
    }
    if (key_deleted_) {
      Fail(line, "value under a key that the file deletes");
      return;
    }
    RegOperation op;
    op.key = *key_;
    op.line = line;
    Text rest;
    if (t.front() == '@') {
      rest = t.substr(1);
    } else {
      std::u32string name;
      if (!Quoted(t, line, &name, &rest) || !SingleByte(name, line, &op.name)) return;
    }
    rest = TrimLeft(rest);
    if (rest.empty() || rest.front() != '=') {
      Fail(line, "'=' missing after the value name");
      return;
    }
    rest = TrimLeft(rest.substr(1));
    if (!Data(rest, line, &op)) return;
    result_.operations.push_back(std::move(op));
  }

  bool Data(Text t, int line, RegOperation* op) {
    if (TrimRight(t) == U"-") {
      op->kind = RegOperation::Kind::kDeleteValue;
      return true;
    }
    op->kind = RegOperation::Kind::kSetValue;
    if (!t.empty() && t.front() == '"') {
      std::u32string text;
      Text rest;
      if (!Quoted(t, line, &text, &rest)) return false;
      if (!TrimRight(rest).empty()) {
        Fail(line, "text after the closing '\"'");
        return false;
      }
      if (!SingleByte(text, line, &op->data)) return false;
      op->data.push_back('\0');
      op->type = reg::REG_SZ;
      return true;
    }
    if (StartsWithFolded(t, "dword:")) {
      uint32_t v = 0;
      if (!ParseHexNumber(TrimRight(t.substr(6)), 8, &v)) {
        Fail(line, "dword: needs 1 to 8 hex digits");
        return false;
      }
      op->type = reg::REG_DWORD;
      for (int i = 0; i < 4; ++i) op->data.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
      return true;
    }
    if (StartsWithFolded(t, "hex")) return Hex(t.substr(3), line, op);
    Fail(line, "unknown value type (expected \"text\", dword:, hex: or hex(N):)");
    return false;
  }

  bool Hex(Text t, int line, RegOperation* op) {
    op->type = reg::REG_BINARY;
    if (!t.empty() && t.front() == '(') {
      size_t close = t.find(')');
      if (close == Text::npos || !ParseHexNumber(t.substr(1, close - 1), 8, &op->type)) {
        Fail(line, "hex(N): needs a type number of 1 to 8 hex digits");
        return false;
      }
      t = t.substr(close + 1);
    }
    if (t.empty() || t.front() != ':') {
      Fail(line, "':' missing after hex");
      return false;
    }
    // The byte list, continued on the next lines while a line ends with '\'.
    std::u32string list(TrimRight(t.substr(1)));
    while (!list.empty() && list.back() == '\\') {
      list.pop_back();
      if (next_ >= lines_.size()) {
        Fail(line, "file ends inside a continued hex line");
        return false;
      }
      list.append(TrimRight(TrimLeft(lines_[next_++].text)));
    }
    std::string bytes;
    Text rest = TrimLeft(list);
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      Text item = TrimRight(rest.substr(0, comma));
      uint32_t byte = 0;
      if (!ParseHexNumber(item, 2, &byte)) {
        Fail(line, "hex data must be bytes of 1 or 2 hex digits separated by commas");
        return false;
      }
      bytes.push_back(static_cast<char>(byte));
      if (comma == Text::npos) break;
      rest = TrimLeft(rest.substr(comma + 1));  // a trailing comma ends the list
    }
    bool utf16_text = v5_ && (op->type == reg::REG_SZ || op->type == reg::REG_EXPAND_SZ ||
                              op->type == reg::REG_MULTI_SZ);
    if (!utf16_text) {
      op->data = std::move(bytes);
      return true;
    }
    char32_t bad = 0;
    if (!Utf16LeToSingleByte(bytes, &op->data, &bad)) {
      Fail(line, bad == kBadText ? "hex string data is not UTF-16LE text"
                                 : CharName(bad) + " does not fit the store's single-byte text");
      return false;
    }
    return true;
  }

  std::vector<Line> lines_;
  bool v5_;
  size_t next_ = 0;
  std::optional<std::string> key_;
  bool key_deleted_ = false;
  RegFileParse result_;
};

}  // namespace

RegFileParse ParseRegFile(std::string_view bytes) {
  if (bytes.size() > kMaxRegFileBytes) {
    RegFileParse too_big;
    too_big.error_line = 1;
    too_big.error = "file larger than 64 MiB";
    return too_big;
  }
  // The header tells the version; only a byte-order mark or a version 5 header means Unicode.
  std::u32string text = DecodeText(bytes, false);
  bool version5 = StartsWithFolded(text, "windows registry editor");
  if (version5 && !HasByteOrderMark(bytes)) text = DecodeText(bytes, true);
  return Reader(text, version5).Run();
}

}  // namespace orvi::orvireg
