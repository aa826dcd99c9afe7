/*
 * Tests the server and line filters. MatchPattern compares a pattern with a name, where '?'
 * matches any character or the end of the text, and extra text past the pattern's end is accepted.
 * FilterServers compacts a ServerList in place, keeping matching names and their types in their
 * original order and clearing the slots past the new count. FilterLines does the same to a
 * LineTable and keeps a line only when both its general and specific names match. The helpers
 * build lists from strings and read them back as text, and fixed-size slots are read only within
 * their bounds.
 */
#include "Service/connect/server_filters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_norvane.h"

namespace orvi::connect {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

struct MatchCase {
  std::string pattern;
  std::string text;
  int expected;
};

void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << "'" << c.pattern << "' on '" << c.text << "'";
}

class MatchPatternTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchPatternTest, Matches) {
  const MatchCase& c = GetParam();
  // MatchPattern returns 0 on a match and -1 otherwise.
  EXPECT_EQ(MatchPattern(c.pattern, c.text), c.expected)
      << "pattern '" << c.pattern << "' text '" << c.text << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, MatchPatternTest,
    ::testing::Values(
        // A pattern is a prefix pattern: '?' also stands for the text's end.
        MatchCase{"AB??????", "AB", 0}, MatchCase{"AB??????", "ABC", 0},
        MatchCase{"AB??????", "ABCDEFGHIJ", 0}, MatchCase{"ABC", "ABCD", 0},
        MatchCase{"ABC", "AB", -1}, MatchCase{"ABC", "ABC", 0}, MatchCase{"A?C", "AXC", 0},
        MatchCase{"A?C", "AXD", -1}, MatchCase{"??????????", "", 0},
        MatchCase{"AB?D", "AB", -1},  // a plain character past the text's end fails
        MatchCase{"", "ANYTHING", 0}, MatchCase{"", "", 0},
        MatchCase{"abc", "ABC", -1},  // case matters
        MatchCase{"B", "AB", -1}));

// Copies each name and type into the next slot and counts them, so order and duplicates stay
// exactly as given.
ServerList Servers(const std::vector<std::pair<std::string, std::string>>& entries) {
  ServerList list{};
  for (const auto& [name, type] : entries) {
    CopyToSlot(list.names[list.count], name);
    CopyToSlot(list.types[list.count], type);
    ++list.count;
  }
  return list;
}

// Reads each kept entry back as "name:type", so a test can check that each type still travels with
// its name.
std::vector<std::string> Names(const ServerList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.count; ++i) {
    names.emplace_back(SlotText(list.names[i]));
    names.back() += ":" + std::string(SlotText(list.types[i]));
  }
  return names;
}

struct ServerFilterCase {
  std::string pattern;
  std::vector<std::string> expected;
};

void PrintTo(const ServerFilterCase& c, std::ostream* os) { *os << "'" << c.pattern << "'"; }

class FilterServersTest : public ::testing::TestWithParam<ServerFilterCase> {};

TEST_P(FilterServersTest, KeepsMatchingServersInOrderWithTheirTypes) {
  // The duplicate AGS1 and the lower-case ags3 check that duplicates are kept and that case
  // matters.
  ServerList list = Servers({{"AGS1", "DADI"},
                             {"LAB", "VORI"},
                             {"AGS22", ""},
                             {"AGS1", "DADI"},
                             {"ags3", "DADI"}});
  FilterServers(GetParam().pattern, list);
  EXPECT_THAT(Names(list), ElementsAreArray(GetParam().expected));
  // Slots past the new count must have both the name and the type cleared.
  for (int i = list.count; i < static_cast<int>(kMaxServers); ++i) {
    EXPECT_EQ(list.names[i][0], '\0') << i;
    EXPECT_EQ(list.types[i][0], '\0') << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, FilterServersTest,
    ::testing::Values(
        ServerFilterCase{"AGS?????", {"AGS1:DADI", "AGS22:", "AGS1:DADI"}},
        ServerFilterCase{"AGS2????", {"AGS22:"}},
        ServerFilterCase{"????????",
                         {"AGS1:DADI", "LAB:VORI", "AGS22:", "AGS1:DADI", "ags3:DADI"}},
        ServerFilterCase{"LAB", {"LAB:VORI"}}, ServerFilterCase{"NONE????", {}}));

TEST(FilterServers, CountOutsideTheListIsBounded) {
  ServerList list = Servers({{"AGS1", "DADI"}, {"AGS2", "DADI"}});
  // A negative count is treated as an empty list.
  list.count = -3;
  FilterServers("", list);
  EXPECT_EQ(list.count, 0);

  ServerList full{};
  for (int i = 0; i < static_cast<int>(kMaxServers); ++i) {
    CopyToSlot(full.names[i], "S" + std::to_string(i));
  }
  // A count above kMaxServers is cut to kMaxServers; the empty pattern then keeps every slot.
  full.count = 1000;
  FilterServers("", full);
  EXPECT_EQ(full.count, static_cast<int>(kMaxServers));
}

TEST(FilterServers, NameFillingItsWholeSlotIsReadWithinIt) {
  ServerList list{};
  // 48 bytes without a terminator: the name is read to the slot's end and no further.
  std::memset(list.names[0], 'N', kServerNameSize);
  std::memset(list.types[0], 'T', kServerTypeSize);
  list.count = 1;
  FilterServers(std::string(kServerNameSize, 'N'), list);
  EXPECT_EQ(list.count, 1);
  FilterServers(std::string(kServerNameSize, 'N') + "N", list);
  EXPECT_EQ(list.count, 0);
}

// Copies the lines in order and sets the count.
LineTable Lines(const std::vector<LineRecord>& lines) {
  LineTable table{};
  for (const LineRecord& line : lines) table.lines[table.count++] = line;
  return table;
}

std::vector<std::string> LineNames(const LineTable& table) {
  std::vector<std::string> names;
  for (int i = 0; i < table.count; ++i) {
    names.push_back(std::string(SlotText(table.lines[i].general_line)) + "/" +
                    std::string(SlotText(table.lines[i].specific_line)));
  }
  return names;
}

struct LineFilterCase {
  std::string general;
  std::string specific;
  std::vector<std::string> expected;
};

void PrintTo(const LineFilterCase& c, std::ostream* os) {
  *os << "'" << c.general << "' '" << c.specific << "'";
}

class FilterLinesTest : public ::testing::TestWithParam<LineFilterCase> {};

// An empty pattern keeps any line. "PORT1" also keeps PORT10, because matching is by prefix.
TEST_P(FilterLinesTest, KeepsLinesWhoseNamesBothMatch) {
  using testing::MakeLine;
  LineTable table = Lines({MakeLine("AGS1", "PORT1", "MODEM-A"), MakeLine("AGS1", "PORT2", "MODEM-B", 1),
                           MakeLine("AGS1", "PORT10", "PRINTER"), MakeLine("AGS1", "TTY1", "MODEM-C")});
  FilterLines(GetParam().general, GetParam().specific, table);
  EXPECT_THAT(LineNames(table), ElementsAreArray(GetParam().expected));
  // Every line slot past the new count must be cleared, as its empty server name shows.
  for (int i = table.count; i < static_cast<int>(kMaxLines); ++i) {
    EXPECT_EQ(table.lines[i].server_name[0], '\0') << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, FilterLinesTest,
    ::testing::Values(
        LineFilterCase{"", "", {"PORT1/MODEM-A", "PORT2/MODEM-B", "PORT10/PRINTER", "TTY1/MODEM-C"}},
        LineFilterCase{"PORT????", "", {"PORT1/MODEM-A", "PORT2/MODEM-B", "PORT10/PRINTER"}},
        LineFilterCase{"", "MODEM-????????", {"PORT1/MODEM-A", "PORT2/MODEM-B", "TTY1/MODEM-C"}},
        LineFilterCase{"PORT????", "MODEM-????????", {"PORT1/MODEM-A", "PORT2/MODEM-B"}},
        LineFilterCase{"PORT1???", "??????????????", {"PORT1/MODEM-A", "PORT10/PRINTER"}},
        LineFilterCase{"PORT1", "PRINTER", {"PORT10/PRINTER"}},
        LineFilterCase{"TTY????", "PRINTER", {}}));

TEST(FilterLines, SpecificNameFillingItsWholeSlotIsReadWithinIt) {
  LineTable table{};
  table.lines[0] = testing::MakeLine("AGS1", "PORT1", "");
  // The specific slot is filled to its last byte with no terminator.
  std::memset(table.lines[0].specific_line, 'S', sizeof table.lines[0].specific_line);
  table.count = 1;
  // A 15-character pattern matches and a 16-character one fails, so the name is read as at most 15
  // characters and the final byte is never taken as text.
  FilterLines("", std::string(15, 'S'), table);
  EXPECT_EQ(table.count, 1);
  FilterLines("", std::string(16, 'S'), table);
  EXPECT_EQ(table.count, 0);
}

}  // namespace
}  // namespace orvi::connect
