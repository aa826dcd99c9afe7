/*
 * Converts between stored value bytes and the text the command line shows and takes. The kTypes
 * table maps type numbers to REG_ names both ways: names match case-blind on input, and unknown
 * numbers show as 0x hex. DisplayData renders data by type and EncodeData parses text into stored
 * bytes. Both keep numbers little-endian and strings NUL-terminated, so the two round-trip for
 * well-formed data.
 */
#include "tools/orvireg/value_text.h"

#include <cstdio>

#include "platform/registry/registry.h"

namespace orvi::orvireg {
namespace {

struct Named {
  uint32_t type;
  const char* name;
};
constexpr Named kTypes[] = {
    {reg::REG_NONE, "REG_NONE"},           {reg::REG_SZ, "REG_SZ"},
    {reg::REG_EXPAND_SZ, "REG_EXPAND_SZ"}, {reg::REG_BINARY, "REG_BINARY"},
    {reg::REG_DWORD, "REG_DWORD"},         {reg::REG_MULTI_SZ, "REG_MULTI_SZ"},
    {reg::REG_QWORD, "REG_QWORD"}};

bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

std::string UpperHex(std::string_view data) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (char c : data) {
    unsigned char b = static_cast<unsigned char>(c);
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0xF]);
  }
  return hex;
}

uint64_t LittleEndian(std::string_view data) {
  uint64_t v = 0;
  // The last byte is most significant: 2a 01 gives 0x12a.
  for (size_t i = data.size(); i-- > 0;) v = (v << 8) | static_cast<unsigned char>(data[i]);
  return v;
}

// Decimal, or hex after 0x; false on anything else or above `max`.
bool ParseNumber(std::string_view text, uint64_t max, uint64_t* out) {
  int base = 10;
  // A bare "0x" stays decimal and then fails at 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    // 99 marks a non-digit and exceeds any base, so it fails the next test.
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : 99;
    if (d >= base) return false;
    // Rejects when v * base + d would exceed max. For REG_DWORD and "4294967296", v = 429496729 is
    // above (4294967295 - 6) / 10 = 429496728, so the number is refused before it can overflow.
    if (v > (max - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  *out = v;
  return true;
}

}  // namespace

std::string TypeName(uint32_t type) {
  for (const Named& n : kTypes) {
    if (n.type == type) return n.name;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(type));
  return buf;
}

// Only names are accepted, not numbers, so types missing from kTypes cannot be named on input.
bool ParseTypeName(std::string_view name, uint32_t* type) {
  for (const Named& n : kTypes) {
    if (SameFolded(name, n.name)) {
      *type = n.type;
      return true;
    }
  }
  return false;
}

std::string DisplayData(uint32_t type, std::string_view data) {
  switch (type) {
    case reg::REG_SZ:
    case reg::REG_EXPAND_SZ:
      // Shows text up to the first NUL, or all of the data when there is none.
      return std::string(data.substr(0, data.find('\0')));
    case reg::REG_MULTI_SZ: {
      std::string shown;
      for (size_t start = 0; start < data.size();) {
        size_t end = data.find('\0', start);
        // "a\0b\0\0" shows as a\0b with a literal backslash-zero between the strings. An empty
        // string in the middle also ends the display.
        if (end == start) break;  // the empty string that ends the list
        if (start > 0) shown.append("\\0");
        shown.append(data.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
      }
      return shown;
    }
    case reg::REG_DWORD:
    case reg::REG_QWORD:
      // Data of the wrong size for its type falls back to hex rather than being misread as a
      // number.
      if (data.size() == (type == reg::REG_DWORD ? 4u : 8u)) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "0x%llx",
                      static_cast<unsigned long long>(LittleEndian(data)));
        return buf;
      }
      return UpperHex(data);
    default:
      return UpperHex(data);
  }
}

bool EncodeData(uint32_t type, std::string_view text, std::string_view separator, std::string* out,
                std::string* error) {
  out->clear();
  switch (type) {
    case reg::REG_SZ:
    case reg::REG_EXPAND_SZ:
      out->assign(text);
      out->push_back('\0');
      return true;
    case reg::REG_MULTI_SZ: {
      if (separator.empty()) {
        *error = "empty separator";
        return false;
      }
      // With separator ",", "a,b" becomes a\0b\0\0, and empty text becomes \0\0.
      for (size_t start = 0;;) {
        size_t cut = text.find(separator, start);
        out->append(text.substr(start, cut - start));
        out->push_back('\0');
        if (cut == std::string_view::npos) break;
        start = cut + separator.size();
      }
      out->push_back('\0');
      return true;
    }
    case reg::REG_DWORD:
    case reg::REG_QWORD: {
      uint64_t v = 0;
      uint64_t max = type == reg::REG_DWORD ? 0xFFFFFFFFull : ~0ull;
      if (!ParseNumber(text, max, &v)) {
        *error = "invalid " + TypeName(type) + " data \"" + std::string(text) +
                 "\" (a decimal number or 0x followed by hex digits, up to " +
                 (type == reg::REG_DWORD ? "32" : "64") + " bits)";
        return false;
      }
      size_t bytes = type == reg::REG_DWORD ? 4 : 8;
      // Little-endian: 42 as REG_DWORD gives 2a 00 00 00.
      for (size_t i = 0; i < bytes; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
      return true;
    }
    default: {
      // Unknown types and REG_BINARY take bare hex pairs, such as "01ff". Empty text gives empty
      // data.
      if (text.size() % 2 != 0) {
        *error = "hex data needs pairs of hex digits: \"" + std::string(text) + "\"";
        return false;
      }
      for (size_t i = 0; i < text.size(); i += 2) {
        uint64_t byte = 0;
        // The "0x" prefix makes ParseNumber read the pair as hex; a non-hex character in it fails
        // there.
        if (!ParseNumber(std::string("0x") + std::string(text.substr(i, 2)), 0xFF, &byte)) {
          *error = "invalid hex data \"" + std::string(text) + "\"";
          return false;
        }
        out->push_back(static_cast<char>(byte));
      }
      return true;
    }
  }
}

}  // namespace orvi::orvireg
