#pragma once
// Byte-vector helpers for the Telnet tables: Telnet codes by name, text pieces, hex dumps.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Service/telnet/telnet_codes.h"

namespace orvi::telnet::test {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t IAC = kIac;
inline constexpr uint8_t DONT = kDont;
inline constexpr uint8_t DO = kDo;
inline constexpr uint8_t WONT = kWont;
inline constexpr uint8_t WILL = kWill;
inline constexpr uint8_t SB = kSb;
inline constexpr uint8_t SE = kSe;
inline constexpr uint8_t NOP = kNop;
inline constexpr uint8_t GA = kGa;

// A byte sequence written as a mix of single bytes and text pieces.
class Seq {
 public:
  Seq() = default;
  Seq(std::initializer_list<uint8_t> bytes) : bytes_(bytes) {}
  Seq(const Bytes& bytes) : bytes_(bytes) {}
  Seq(std::string_view text) : bytes_(text.begin(), text.end()) {}
  Seq(const char* text) : Seq(std::string_view(text)) {}
  Seq operator+(const Seq& more) const {
    Seq s = *this;
    s.bytes_.insert(s.bytes_.end(), more.bytes_.begin(), more.bytes_.end());
    return s;
  }
  operator const Bytes&() const { return bytes_; }
  operator std::span<const uint8_t>() const { return bytes_; }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

inline Bytes ToBytes(std::span<const uint8_t> s) { return Bytes(s.begin(), s.end()); }

inline std::string Hex(std::span<const uint8_t> s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : s) {
    if (!out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The opening offers, as the server sees them.
inline Bytes OpeningOffers() {
  return Seq{IAC, WILL, 24, IAC, WILL, 32, IAC, DO,   3,  IAC, WILL, 3,  IAC, DO,
             1,   IAC,  DO, 0,  IAC,  WILL, 0, IAC, DO, 44, IAC, WILL, 44};
}

}  // namespace orvi::telnet::test
