/*
 * Copies each zero-terminated string in a byte range into the next caller-supplied slot. It counts
 * the strings handed out and flags the ones that were cut. Hand fills one slot, and SplitFields
 * walks the bytes and picks the next slot.
 */
#include "common/field_splitter.h"

#include <algorithm>
#include <cstring>

namespace orvi::common {
namespace {

// True when the whole string fitted.
bool Hand(const FieldSlot& slot, std::span<const uint8_t> text) {
  // A slot with no destination counts as fitted, so it never sets a truncation bit.
  if (slot.dest == nullptr || slot.capacity == 0) return true;
  if (slot.single_char) {
    slot.dest[0] = text.empty() ? '\0' : static_cast<char>(text[0]);
    return true;
  }
  const size_t n = std::min(text.size(), slot.capacity - 1);
  if (n > 0) std::memcpy(slot.dest, text.data(), n);
  slot.dest[n] = '\0';
  return n == text.size();
}

}  // namespace

SplitResult SplitFields(std::span<const uint8_t> data, size_t scan_limit,
                        std::span<const FieldSlot> slots) {
  SplitResult result;
  if (slots.empty()) return result;
  const size_t end = std::min(scan_limit, data.size());
  size_t start = 0;
  for (size_t pos = 0; pos < end; ++pos) {
    if (data[pos] != 0) continue;
    const size_t index = result.elements;
    // Only the first 32 elements can be flagged; later ones are still copied.
    if (!Hand(slots[index], data.subspan(start, pos - start)) && index < 32) {
      result.truncated |= 1u << index;
    }
    result.elements = index + 1;
    if (result.elements == slots.size()) break;
    start = pos + 1;
  }
  return result;
}

}  // namespace orvi::common
