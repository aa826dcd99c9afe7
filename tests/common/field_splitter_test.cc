/*
 * Checks SplitFields, which walks zero-terminated elements inside a scan limit and hands them in
 * order to a list of slots: text slots with a capacity, single-character slots and skip slots. It
 * returns how many elements were handed and a bitmask of slots whose text was cut. The table fills
 * every slot with a '#' canary first, so a slot the splitter never writes reads back unchanged.
 * The bounds tests use heap blocks of exact size.
 */
#include "common/field_splitter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/common/bytes.h"

namespace orvi::common {
namespace {

using testing::operator""_b;
using testing::Span;

constexpr int kChar = -1;  // a single-character slot in a table row

struct SplitCase {
  const char* name;
  std::string data;
  size_t scan_limit;
  std::vector<int> capacities;  // kChar for a single-character slot
  size_t elements;
  std::vector<std::string> expect;  // each slot afterwards; "#..." is the untouched canary
  uint32_t truncated = 0;
};

// Holds capacity - 1 '#'s, the longest text a slot of that capacity holds before its terminator. A
// single-character slot gets one '#'.
std::string Canary(int capacity) { return capacity == kChar ? "#" : std::string(capacity - 1, '#'); }

// A full mapping record (12 elements) and a direct one (10 elements), as the console writes them.
const std::string kFull = "IP\0Telnet\0" "2001\0" "0\0lo:\0pw:\0user\0secret\0" "1\0srv\0gen\0line7\0\0\0"_b;
const std::string kDirect = "IP\0Raw\0" "23\0" "1\0????????\0????????\0????????\0????????\0" "2\0host\0\0\0"_b;
// Twelve slots: the fourth and ninth are single-character slots, and the rest are text slots of
// the listed capacities.
const std::vector<int> kRecordSlots = {8, 8, 8, kChar, 17, 17, 17, 17, kChar, 49, 17, 17};

// kDirect has ten terminated elements, and each of its two remaining zero bytes ends an empty one,
// so all twelve slots are filled, the last two with "". An element whose zero lies at or past the
// scan limit is not handed: with limit 5, only "abc\0" of "abc\0def\0" fits. A capacity-5 slot
// keeps "abcd" and sets bit 0 of truncated.
const SplitCase kCases[] = {
    {"TwelveElements", kFull, 250, kRecordSlots, 12,
     {"IP", "Telnet", "2001", "0", "lo:", "pw:", "user", "secret", "1", "srv", "gen", "line7"}},
    {"TenElementsTrailingZerosReadAsEmptyTenth", kDirect, 250, kRecordSlots, 12,
     {"IP", "Raw", "23", "1", "????????", "????????", "????????", "????????", "2", "host", "", ""}},
    {"TenElementsExactSpanStillGivesEmptyTenthAndEleventh", kDirect, kDirect.size(), kRecordSlots, 12,
     {"IP", "Raw", "23", "1", "????????", "????????", "????????", "????????", "2", "host", "", ""}},
    {"NoFinalZerosLastElementNotHanded", "IP\0Raw\0" "23"_b, 250, {8, 8, 8}, 2,
     {"IP", "Raw", "#######"}},
    {"NoZeroByteAtAll", std::string(40, 'A'), 250, {8, 8}, 0, {"#######", "#######"}},
    {"ScanLimitStopsBeforeZeroPastIt", std::string(20, 'A') + "\0B\0"_b, 20, {30, 8}, 0,
     {std::string(29, '#'), "#######"}},
    {"ScanLimitCutsSecondElement", "abc\0def\0"_b, 5, {8, 8}, 1, {"abc", "#######"}},
    {"StopsAfterLastSlot", "a\0b\0c\0"_b, 250, {4, 4}, 2, {"a", "b"}},
    {"EmptyElementsKeepTheirPlace", "\0\0x\0"_b, 250, {4, 4, 4}, 3, {"", "", "x"}},
    {"SingleCharTakesFirstCharacter", "12\0" "30\0\0"_b, 250, {kChar, kChar, kChar}, 3,
     {"1", "3", std::string(1, '\0')}},
    {"LongElementCutToCapacity", "abcdefgh\0xy\0"_b, 250, {5, 5}, 2, {"abcd", "xy"}, 0b01},
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTable, HandsOutElements) {
  const SplitCase& c = GetParam();
  std::vector<std::string> slots_mem;
  for (int cap : c.capacities) slots_mem.push_back(Canary(cap));
  std::vector<FieldSlot> slots;
  for (size_t i = 0; i < c.capacities.size(); ++i) {
    slots.push_back(c.capacities[i] == kChar ? CharSlot(slots_mem[i].data())
                                             : TextSlot(slots_mem[i].data(), c.capacities[i]));
  }
  const SplitResult r = SplitFields(Span(c.data), c.scan_limit, slots);
  EXPECT_EQ(r.elements, c.elements);
  EXPECT_EQ(r.truncated, c.truncated);
  ASSERT_EQ(c.expect.size(), slots_mem.size());
  for (size_t i = 0; i < slots_mem.size(); ++i) {
    // A single-character slot is read as its one byte, which may be the zero of an empty element.
    const std::string got = c.capacities[i] == kChar ? slots_mem[i].substr(0, 1)
                                                     : std::string(slots_mem[i].c_str());
    EXPECT_EQ(got, c.expect[i]) << "slot " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(FieldSplitter, SplitTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The buffers below are heap blocks of exactly their size, so a read or write past them is an
// address-sanitizer error, not a quiet pass.

TEST(FieldSplitterBounds, NeverReadsPastTheBufferWhateverTheScanLimit) {
  constexpr size_t kSize = 37;
  auto data = std::make_unique<uint8_t[]>(kSize);
  std::fill_n(data.get(), kSize, 'Q');
  char out[8] = "canary";
  const FieldSlot slots[] = {TextSlot(out)};
  // The scan limit of 250 exceeds the 37-byte span, so the span's end bounds the scan; with no
  // zero byte, no element is handed.
  const SplitResult r = SplitFields(std::span(data.get(), kSize), 250, slots);
  EXPECT_EQ(r.elements, 0u);
  EXPECT_STREQ(out, "canary");
}

TEST(FieldSplitterBounds, NeverReadsPastTheScanLimit) {
  // The bytes past the limit form a complete element; taking it would show in the slot.
  const std::string data = "ABCDEFGHIJ"_b + "\0tail\0"_b;
  const size_t limit = 10;
  auto heap = std::make_unique<uint8_t[]>(limit);
  std::copy_n(data.data(), limit, heap.get());
  char out[16] = "canary";
  const FieldSlot slots[] = {TextSlot(out)};
  // The same bytes are read through a longer span and through an exact heap copy, and both reads
  // must stop at the limit.
  EXPECT_EQ(SplitFields(Span(data), limit, slots).elements, 0u);
  EXPECT_STREQ(out, "canary");
  EXPECT_EQ(SplitFields(std::span(heap.get(), limit), limit, slots).elements, 0u);
}

TEST(FieldSplitterBounds, NeverWritesPastASlot) {
  const std::string data = std::string(100, 'x') + "\0"_b;
  constexpr size_t kCap = 9;
  auto slot = std::make_unique<char[]>(kCap);
  const FieldSlot slots[] = {TextSlot(slot.get(), kCap)};
  const SplitResult r = SplitFields(Span(data), data.size(), slots);
  EXPECT_EQ(r.elements, 1u);
  EXPECT_EQ(r.truncated, 1u);
  // Capacity 9 keeps 8 characters plus the terminator and marks slot 0 as truncated.
  EXPECT_EQ(std::string(slot.get()), std::string(kCap - 1, 'x'));
}

TEST(FieldSplitterBounds, SkippedSlotCountsButCopiesNothing) {
  char second[4] = "###";
  const FieldSlot slots[] = {SkipSlot(), TextSlot(second)};
  EXPECT_EQ(SplitFields(Span("first\0ab\0"_b), 250, slots).elements, 2u);
  EXPECT_STREQ(second, "ab");
}

}  // namespace
}  // namespace orvi::common
