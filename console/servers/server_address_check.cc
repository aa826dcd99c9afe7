/*
 * Decides whether the four fields of the address control form an acceptable server address. It
 * packs them into one number with the first octet most significant, then tests that number against
 * the range row its first octet selects. DottedText turns such a number back into text.
 */
#include "console/servers/server_address_check.h"

namespace orvi::console {
namespace {

constexpr uint32_t Addr(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

struct Range {
  uint32_t first_octet_from;  // the row applies from this first octet on
  uint32_t low;               // inclusive
  uint32_t high;              // exclusive
};

// Ordered by first octet; the last row whose start the address reaches applies.
constexpr Range kRanges[] = {
    {0, Addr(0, 1, 0, 1), Addr(126, 0, 0, 0)},
    {128, Addr(128, 0, 0, 1), Addr(191, 255, 0, 0)},
    {192, Addr(192, 0, 1, 1), Addr(223, 255, 255, 0)},
};

}  // namespace

uint32_t AddressValue(const AddressFields& fields) {
  uint32_t value = 0;
  // An empty field counts as 0 here; IsAcceptableServerAddress refuses empty fields before it
  // calls this.
  for (const std::optional<uint8_t>& f : fields) value = (value << 8) | f.value_or(0);
  return value;
}

bool IsAcceptableServerAddress(const AddressFields& fields) {
  for (const std::optional<uint8_t>& f : fields) {
    if (!f) return false;
  }
  const uint32_t value = AddressValue(fields);
  const uint32_t first = value >> 24;
  const Range* range = &kRanges[0];
  for (const Range& r : kRanges) {
    if (first >= r.first_octet_from) range = &r;
  }
  return value >= range->low && value < range->high;
}

std::string DottedText(uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
         std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
}

}  // namespace orvi::console
