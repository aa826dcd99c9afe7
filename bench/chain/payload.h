#pragma once
// Test data for transfers: reproducible bytes of every value (0xFF included, so Telnet's
// escaping is exercised) and the hash two ends compare.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvi::bench {

std::vector<uint8_t> MakePayload(size_t size, uint64_t seed);

// FNV-1a, 64 bits.
uint64_t HashBytes(std::span<const uint8_t> bytes);

// Doubles every 0xFF, as a Telnet sender does with data.
std::vector<uint8_t> TelnetEscape(std::span<const uint8_t> bytes);

}  // namespace orvi::bench
