/*
 * Decodes .reg file bytes into char32_t text and narrows text to the store's single-byte
 * characters. DetectEncoding reads the byte-order mark, and the caller decides whether an unmarked
 * file counts as UTF-8. Decode then runs the UTF-16LE or UTF-8 decoder, or widens each byte.
 * Neither decoder stops on bad input: each malformed spot becomes kBadText, so the line reader can
 * report the line it sits on. The narrowing helpers fail at the first character above U+00FF.
 */
#include "tools/orvireg/text_codec.h"

namespace orvi::orvireg {
namespace {

constexpr std::string_view kUtf16Mark("\xFF\xFE", 2);
constexpr std::string_view kUtf8Mark("\xEF\xBB\xBF", 3);

std::u32string DecodeUtf16Le(std::string_view bytes) {
  std::u32string text;
  text.reserve(bytes.size() / 2);
  size_t i = 0;
  auto unit = [&](size_t at) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[at]) |
                                 (static_cast<unsigned char>(bytes[at + 1]) << 8));
  };
  for (; i + 1 < bytes.size(); i += 2) {
    char32_t c = unit(i);
    // i + 3 < size makes sure a second unit exists. D83D followed by DE00 joins into U+1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
      char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        text.push_back(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A surrogate without its partner is not text.
    text.push_back(c >= 0xD800 && c <= 0xDFFF ? kBadText : c);
  }
  // A lone trailing byte of an odd-length input becomes one kBadText.
  if (i < bytes.size()) text.push_back(kBadText);
  return text;
}

std::u32string DecodeUtf8(std::string_view bytes) {
  std::u32string text;
  text.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    int extra = b < 0x80             ? 0
                : (b & 0xE0) == 0xC0 ? 1
                : (b & 0xF0) == 0xE0 ? 2
                : (b & 0xF8) == 0xF0 ? 3
                                     : -1;
    // A truncated sequence yields one kBadText and advances a single byte, so the remaining bytes
    // are examined again on their own.
    if (extra < 0 || i + extra >= bytes.size()) {
      text.push_back(kBadText);
      ++i;
      continue;
    }
    // Keeps the lead byte's payload bits: 0x1F for 2-byte, 0x0F for 3-byte and 0x07 for 4-byte
    // forms.
    char32_t c = extra == 0 ? b : (b & (0x3F >> extra));
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      unsigned char cont = static_cast<unsigned char>(bytes[i + k]);
      if ((cont & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (cont & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not text.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below the minimum 0x80, so it is refused. The following 80 is then a
    // stray continuation byte and gives a second kBadText.
    if (!ok || c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      text.push_back(kBadText);
      ++i;
      continue;
    }
    text.push_back(c);
    i += extra + 1;
  }
  return text;
}

}  // namespace

bool HasByteOrderMark(std::string_view bytes) {
  return bytes.substr(0, 2) == kUtf16Mark || bytes.substr(0, 3) == kUtf8Mark;
}

Encoding DetectEncoding(std::string_view bytes, bool utf8_without_mark, size_t* text_start) {
  *text_start = 0;
  if (bytes.substr(0, 2) == kUtf16Mark) {
    *text_start = 2;
    return Encoding::kUtf16Le;
  }
  if (bytes.substr(0, 3) == kUtf8Mark) {
    *text_start = 3;
    return Encoding::kUtf8;
  }
  // With no mark, text starts at 0 and the flag alone picks UTF-8 or single-byte text.
  return utf8_without_mark ? Encoding::kUtf8 : Encoding::kSingleByte;
}

std::u32string Decode(std::string_view text, Encoding encoding) {
  if (encoding == Encoding::kUtf16Le) return DecodeUtf16Le(text);
  if (encoding == Encoding::kUtf8) return DecodeUtf8(text);
  std::u32string out;
  out.reserve(text.size());
  // Each byte becomes its own code point 0 to 255, read unsigned.
  for (char b : text) out.push_back(static_cast<unsigned char>(b));
  return out;
}

std::u32string DecodeText(std::string_view bytes, bool utf8_without_mark) {
  size_t start = 0;
  const Encoding encoding = DetectEncoding(bytes, utf8_without_mark, &start);
  return Decode(bytes.substr(start), encoding);
}

bool ToSingleByte(std::u32string_view text, std::string* out, char32_t* bad) {
  out->clear();
  out->reserve(text.size());
  for (char32_t c : text) {
    if (c > 0xFF) {
      *bad = c;
      return false;
    }
    out->push_back(static_cast<char>(c));
  }
  return true;
}

bool Utf16LeToSingleByte(std::string_view bytes, std::string* out, char32_t* bad) {
  // Odd byte counts are refused up front, so DecodeUtf16Le never sees a half unit here.
  if (bytes.size() % 2 != 0) {
    *bad = kBadText;
    return false;
  }
  return ToSingleByte(DecodeUtf16Le(bytes), out, bad);
}

}  // namespace orvi::orvireg
