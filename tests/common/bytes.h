#pragma once
// Byte strings for the schema tests: literals with embedded zero bytes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvi::common::testing {

// "a\0b\0"_b keeps the zero bytes a plain literal would end at.
inline std::string operator""_b(const char* s, size_t n) { return std::string(s, n); }

inline std::span<const uint8_t> Span(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

inline std::string Str(std::span<const uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace orvi::common::testing
