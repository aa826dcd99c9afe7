#pragma once
// Splits a multi-string value (strings at zero-byte boundaries) into a fixed number of elements.
// Pure: works on a byte span, never reads past min(scan limit, span size) and never writes past a
// destination's capacity.

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvi::common {

// One destination of the splitter.
struct FieldSlot {
  char* dest = nullptr;  // null: the element is counted but not copied
  size_t capacity = 0;   // bytes, terminator included (a single-character slot needs 1)
  bool single_char = false;  // takes only the first character of its string ('\0' when empty)
};

inline FieldSlot TextSlot(char* dest, size_t capacity) { return {dest, capacity, false}; }
template <size_t N>
FieldSlot TextSlot(char (&dest)[N]) { return {dest, N, false}; }
inline FieldSlot CharSlot(char* dest) { return {dest, 1, true}; }
inline FieldSlot SkipSlot() { return {}; }

struct SplitResult {
  // Elements handed out, 0..slots.size(). Slots past this count were not touched.
  size_t elements = 0;
  // Bit i set: element i was longer than its slot and was cut to capacity - 1 characters.
  uint32_t truncated = 0;
};

// Walks data[0 .. min(scan_limit, data.size())); at every zero byte hands the string since the
// previous one to the next slot, and stops after the last slot. A string with no zero byte before
// the limit is not handed out.
SplitResult SplitFields(std::span<const uint8_t> data, size_t scan_limit,
                        std::span<const FieldSlot> slots);

}  // namespace orvi::common
