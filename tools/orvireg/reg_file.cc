/*
 * Turns .reg file bytes into the list of store operations they ask for, stopping at the first
 * error. ParseRegFile picks the encoding from a byte-order mark; with no mark, a header starting
 * "windows registry editor" switches to UTF-8. It then runs a Reader over a LineSource, using
 * char8_t lines for single-byte files and char32_t for decoded ones. Reader remembers the current
 * key from the last key line, and each value line becomes an operation on that key. Hex values
 * pull their continuation lines from the same LineSource, so those lines never reach the main
 * loop.
 */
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

// Lines are read one at a time, each decoded on its own: a file is never held decoded whole.
// Single-byte files keep one byte per character (char8_t); others decode to char32_t.

template <typename Char>
bool IsSpace(Char c) {
  // Only space and tab count as blanks; other whitespace is left in place.
  return c == ' ' || c == '\t';
}

template <typename Char>
std::basic_string_view<Char> TrimLeft(std::basic_string_view<Char> t) {
  while (!t.empty() && IsSpace(t.front())) t.remove_prefix(1);
  return t;
}

template <typename Char>
std::basic_string_view<Char> TrimRight(std::basic_string_view<Char> t) {
  while (!t.empty() && IsSpace(t.back())) t.remove_suffix(1);
  return t;
}

template <typename Char>
bool StartsWithFolded(std::basic_string_view<Char> t, std::string_view ascii) {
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
template <typename Char>
bool ParseHexNumber(std::basic_string_view<Char> t, size_t max_digits, uint32_t* out) {
  // At most 8 digits, so the shifted value always fits in 32 bits.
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
  // kBadText gets its own wording because it is no real code point.
  if (c == kBadText) return "bytes that are not valid text";
  char buf[32];
  std::snprintf(buf, sizeof buf, "character U+%04X", static_cast<unsigned>(c));
  return buf;
}

// To single-byte text; false at the first character above U+00FF, which *bad then holds.
template <typename Char>
bool ToSingleByteText(std::basic_string_view<Char> t, std::string* out, char32_t* bad) {
  out->clear();
  out->reserve(t.size());
  for (char32_t c : t) {
    // Characters up to U+00FF map one-to-one onto a byte, as Latin-1.
    if (c > 0xFF) {
      *bad = c;
      return false;
    }
    out->push_back(static_cast<char>(c));
  }
  return true;
}

template <typename Char>
struct Line {
  std::basic_string<Char> text;
  int number = 0;
};

// The file's lines in turn, split at line feeds of its encoding; a CR before the feed goes
// too, and a final line end starts no further line.
class LineSource {
 public:
  LineSource(std::string_view text, Encoding encoding)
      : text_(text), encoding_(encoding), unit_(encoding == Encoding::kUtf16Le ? 2 : 1) {}

  template <typename Char>
  bool Next(Line<Char>* line) {
    // LineSource is empty text at first, so the first call always returns a line (possibly empty)
    // numbered 1.
    if (done_) return false;
    size_t end = start_;
    while (end + unit_ <= text_.size() && !IsLineFeed(end)) end += unit_;
    // True only when no feed was found before the end of the text.
    const bool last = end + unit_ > text_.size();
    if (last) end = text_.size();  // with a stray odd byte of UTF-16
    Take(text_.substr(start_, end - start_), &line->text);
    // The CR is removed after decoding, so in UTF-16 it is the decoded character 0x0D that goes.
    if (!line->text.empty() && line->text.back() == '\r') line->text.pop_back();
    line->number = number_++;
    // Skips the feed. For "A\nB\n", the second line leaves start_ at 4, equal to the size, so no
    // empty third line follows. "A\n\nB" still yields an empty middle line.
    start_ = end + unit_;
    done_ = last || start_ >= text_.size();
    return true;
  }

 private:
  bool IsLineFeed(size_t at) const {
    // at + 1 is in range because the caller's loop checked end + unit_ <= size.
    return text_[at] == '\n' && (unit_ == 1 || text_[at + 1] == '\0');
  }
  void Take(std::string_view bytes, std::u8string* out) const {
    out->assign(bytes.begin(), bytes.end());
  }
  void Take(std::string_view bytes, std::u32string* out) const { *out = Decode(bytes, encoding_); }

  std::string_view text_;
  Encoding encoding_;
  size_t unit_;
  size_t start_ = 0;
  // Line numbers count from 1, header included.
  int number_ = 1;
  bool done_ = false;
};

template <typename Char>
class Reader {
 public:
  using Text = std::basic_string_view<Char>;

  Reader(LineSource& lines, bool version5) : lines_(lines), v5_(version5) {}

  RegFileParse Run() {
    Line<Char> line;
    // An empty file still gives one empty line, which fails the header test here.
    if (!lines_.Next(&line) || !HeaderOk(line.text)) {
      Fail(1, "not a registry file: the first line must be \"REGEDIT4\" or \"" +
                  std::string(kVersion5) + "\"");
      return std::move(result_);
    }
    // result_.ok() turns false at the first Fail, ending the loop.
    while (result_.ok() && lines_.Next(&line)) {
      Text t = TrimLeft(Text(line.text));
      // A comment needs ';' as the first character after leading blanks; a ';' later in a line is
      // not a comment.
      if (t.empty() || t.front() == ';') continue;
      if (HasBadText(t)) {
        Fail(line.number, "bytes that are not valid text in the file's encoding");
      } else if (t.find(Char{0}) != Text::npos) {
        Fail(line.number, "NUL character in the line");
      } else if (t.front() == '[') {
        // Blanks after ']' are allowed. Value lines are not right-trimmed here, because Data()
        // decides what trailing text means.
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
  static bool HasBadText(Text t) {
    // A single-byte line is copied byte for byte and can never hold kBadText.
    if constexpr (sizeof(Char) == 1) {
      return false;  // every byte is a character
    } else {
      return t.find(kBadText) != Text::npos;
    }
  }

  bool HeaderOk(Text t) {
    // Trailing blanks are allowed, but leading ones are not, and the comparison is exact and
    // case-sensitive.
    t = TrimRight(t);
    std::string ascii;
    char32_t bad;
    if (!ToSingleByteText(t, &ascii, &bad)) return false;
    return ascii == (v5_ ? kVersion5 : kVersion4);
  }

  void Fail(int line, std::string message) {
    // Only the first error is kept, and the operations gathered so far are dropped, so callers
    // never see a partial list.
    if (result_.ok()) {
      result_.error_line = line;
      result_.error = std::move(message);
      result_.operations.clear();
    }
  }

  bool SingleByte(Text t, int line, std::string* out) {
    char32_t bad = 0;
    if (ToSingleByteText(t, out, &bad)) return true;
    Fail(line, CharName(bad) + " does not fit the store's single-byte text");
    return false;
  }

  void KeyLine(Text t, int line) {
    // t starts with '[', so it is never empty. "[" alone fails here, and "[]" reaches ParseKeyName
    // with an empty hive.
    if (t.back() != ']') {
      Fail(line, "key line without closing ']'");
      return;
    }
    Text inner = t.substr(1, t.size() - 2);
    // "[-HKLM\X]" asks for the key's deletion.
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
    // The key is remembered even when deleted, so the following value lines get the specific error
    // in ValueLine.
    key_ = subkey;
    key_deleted_ = remove;
    RegOperation op;
    op.kind = remove ? RegOperation::Kind::kDeleteKey : RegOperation::Kind::kCreateKey;
    op.key = std::move(subkey);
    op.line = line;
    result_.operations.push_back(std::move(op));
  }

  // A quoted string with \\ and \" escapes, as single-byte text; *rest gets what follows the
  // closing quote, *bad the first character single-byte text cannot hold (0 for none).
  bool Quoted(Text t, int line, std::string* out, Text* rest, char32_t* bad) {
    out->clear();
    *bad = 0;
    // t[0] is the opening quote, checked by the caller.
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
      // The first character that does not fit is only recorded, and the scan goes on. The caller
      // then reports escape or closing-quote errors before this one.
      if (c > 0xFF && *bad == 0) *bad = c;
      // Characters above 0xFF are truncated here, but the result is thrown away once Fits() fails.
      out->push_back(static_cast<char>(c));
    }
    Fail(line, "quoted string without closing '\"'");
    return false;
  }

  bool Fits(char32_t bad, int line) {
    if (bad == 0) return true;
    Fail(line, CharName(bad) + " does not fit the store's single-byte text");
    return false;
  }

  void ValueLine(Text t, int line) {
    // key_ is empty until the first key line.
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
      // "@" names the default value, so op.name stays "".
      rest = t.substr(1);
    } else {
      char32_t bad = 0;
      if (!Quoted(t, line, &op.name, &rest, &bad) || !Fits(bad, line)) return;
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
    Text trimmed = TrimRight(t);
    // "-" after '=' asks to delete the value, with nothing else but blanks on the line.
    if (trimmed.size() == 1 && trimmed[0] == '-') {
      op->kind = RegOperation::Kind::kDeleteValue;
      return true;
    }
    op->kind = RegOperation::Kind::kSetValue;
    if (!t.empty() && t.front() == '"') {
      Text rest;
      char32_t bad = 0;
      if (!Quoted(t, line, &op->data, &rest, &bad)) return false;
      if (!TrimRight(rest).empty()) {
        Fail(line, "text after the closing '\"'");
        return false;
      }
      if (!Fits(bad, line)) return false;
      // Quoted text is stored with its NUL terminator, the form WritableAsString in the exporter
      // expects.
      op->data.push_back('\0');
      op->type = reg::REG_SZ;
      return true;
    }
    if (StartsWithFolded(t, "dword:")) {
      uint32_t v = 0;
      // Blanks are allowed between "dword:" and the digits? No: only trailing blanks are trimmed.
      // "dword:2a" gives v = 42, stored as bytes 2a 00 00 00.
      if (!ParseHexNumber(TrimRight(t.substr(6)), 8, &v)) {
        Fail(line, "dword: needs 1 to 8 hex digits");
        return false;
      }
      op->type = reg::REG_DWORD;
      for (int i = 0; i < 4; ++i) op->data.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
      return true;
    }
    // "hex" matches case-blind; the "(N)" and ':' that follow are checked in Hex().
    if (StartsWithFolded(t, "hex")) return Hex(t.substr(3), line, op);
    Fail(line, "unknown value type (expected \"text\", dword:, hex: or hex(N):)");
    return false;
  }

  bool Hex(Text t, int line, RegOperation* op) {
    // Plain "hex:" means REG_BINARY; "hex(N):" overrides it with N.
    op->type = reg::REG_BINARY;
    if (!t.empty() && t.front() == '(') {
      size_t close = t.find(')');
      // Since t starts with '(', close is at least 1. "hex():" gives an empty number, which fails.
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
    // The byte list, continued on the next lines while a line ends with '\'. Its characters
    // are kept one byte each (one that is not a byte cannot be a hex digit, and stays one).
    std::string list;
    AppendHexText(TrimRight(t.substr(1)), &list);
    Line<Char> more;
    // Continuation lines are taken raw: a comment or blank line there is read as hex text. Any
    // error still names the value's first line.
    while (!list.empty() && list.back() == '\\') {
      list.pop_back();
      if (!lines_.Next(&more)) {
        Fail(line, "file ends inside a continued hex line");
        return false;
      }
      AppendHexText(TrimRight(TrimLeft(Text(more.text))), &list);
    }
    std::string bytes;
    bytes.reserve(list.size() / 3 + 1);
    std::string_view rest = TrimLeft(std::string_view(list));
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string_view item = TrimRight(rest.substr(0, comma));
      uint32_t byte = 0;
      // "hex:01,ff" gives the bytes 01 ff. "01,,02" fails on the empty item.
      if (!ParseHexNumber(item, 2, &byte)) {
        Fail(line, "hex data must be bytes of 1 or 2 hex digits separated by commas");
        return false;
      }
      bytes.push_back(static_cast<char>(byte));
      if (comma == std::string_view::npos) break;
      // "01,02," ends with an empty rest, so the loop exits without an error.
      rest = TrimLeft(rest.substr(comma + 1));  // a trailing comma ends the list
    }
    // Only version 5 files hold the text types as UTF-16LE. In REGEDIT4 files, their bytes are
    // stored as written.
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

  static void AppendHexText(Text t, std::string* out) {
    // 0x01 is neither a hex digit, comma, blank nor backslash, so a replaced character always
    // makes the byte list fail and never ends or splits it.
    for (char32_t c : t) out->push_back(c <= 0x7F && c != 0 ? static_cast<char>(c) : '\x01');
  }

  LineSource& lines_;
  bool v5_;
  std::optional<std::string> key_;
  bool key_deleted_ = false;
  RegFileParse result_;
};

}  // namespace

RegFileParse ParseRegFile(std::string_view bytes) {
  // The size is checked before any decoding, so an oversized file costs no work.
  if (bytes.size() > kMaxRegFileBytes) {
    RegFileParse too_big;
    too_big.error_line = 1;
    too_big.error = "file larger than 64 MiB";
    return too_big;
  }
  // The header tells the version; only a byte-order mark or a version 5 header means Unicode.
  size_t start = 0;
  // The first pass does not treat unmarked files as UTF-8; only the header decides that.
  Encoding encoding = DetectEncoding(bytes, false, &start);
  {
    LineSource first(bytes.substr(start), encoding);
    Line<char32_t> header;
    // The header line is decoded to char32_t whatever the encoding, just for the prefix test.
    first.Next(&header);
    const bool version5 = StartsWithFolded(std::u32string_view(header.text), "windows registry editor");
    // A version 5 file without a mark is read as UTF-8; with a mark, the mark's encoding stands. A
    // REGEDIT4 file with a mark still takes the char32_t reader.
    if (version5 && !HasByteOrderMark(bytes)) encoding = DetectEncoding(bytes, true, &start);
    LineSource lines(bytes.substr(start), encoding);
    if (encoding == Encoding::kSingleByte) return Reader<char8_t>(lines, version5).Run();
    return Reader<char32_t>(lines, version5).Run();
  }
}

}  // namespace orvi::orvireg
