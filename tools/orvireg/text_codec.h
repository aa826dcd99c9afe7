#pragma once
// Text of .reg files: the three encodings they come in, and the store's single-byte text.

#include <string>
#include <string_view>

namespace orvi::orvireg {

// Stands for bytes that are not valid text in the file's encoding, so that the line reader can
// name the line they are on.
inline constexpr char32_t kBadText = 0xFFFFFFFF;

enum class Encoding { kSingleByte, kUtf8, kUtf16Le };

// UTF-16LE with its byte-order mark, UTF-8 with its mark, or single-byte text (each byte its
// own character, as ANSI files are read). `utf8_without_mark` reads unmarked files as UTF-8.
// *text_start: where the text begins after the mark.
Encoding DetectEncoding(std::string_view bytes, bool utf8_without_mark, size_t* text_start);

// Decodes text (no mark) in `encoding`; single-byte text is better taken byte for byte.
std::u32string Decode(std::string_view text, Encoding encoding);

// The whole file decoded, as DetectEncoding tells.
std::u32string DecodeText(std::string_view bytes, bool utf8_without_mark);

// True when `bytes` start with a UTF-16LE or UTF-8 byte-order mark.
bool HasByteOrderMark(std::string_view bytes);

// To single-byte text; false at the first character above U+00FF, which *bad then holds.
bool ToSingleByte(std::u32string_view text, std::string* out, char32_t* bad);

// UTF-16LE bytes (as version 5 files hold strings in hex(1), hex(2) and hex(7)) to single-byte
// text; false for an odd length or a character that does not fit (*bad, or kBadText).
bool Utf16LeToSingleByte(std::string_view bytes, std::string* out, char32_t* bad);

}  // namespace orvi::orvireg
