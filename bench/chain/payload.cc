/*
 * Builds reproducible test bytes from a seed with a shift-and-xor generator, hashes bytes with
 * FNV-1a, and doubles 0xFF the way Telnet does.
 */
#include "bench/chain/payload.h"

namespace orvi::bench {

std::vector<uint8_t> MakePayload(size_t size, uint64_t seed) {
  std::vector<uint8_t> out(size);
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // Bits 24 to 31 of the state become each byte, so the same size and seed always give the same
    // bytes.
    out[i] = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

uint64_t HashBytes(std::span<const uint8_t> bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

std::vector<uint8_t> TelnetEscape(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> out;
  out.reserve(bytes.size() + bytes.size() / 128 + 16);
  for (uint8_t b : bytes) {
    out.push_back(b);
    if (b == 0xFF) out.push_back(0xFF);
  }
  return out;
}

}  // namespace orvi::bench
