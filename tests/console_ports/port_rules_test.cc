// The port dialogs' rules that need no window: the free COM list, the number fields, wildcard
// patterns.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/ports/free_com_list.h"
#include "console/ports/line_menu_ports.h"
#include "console/ports/text_rules.h"
#include "console/ports/wildcard.h"

namespace orvi::console {
namespace {

// Builds the full COM1..COM64 list in numeric order; each row's expected result is this list less
// the row's removed names.
std::vector<std::string> AllComNames() {
  std::vector<std::string> names;
  for (int n = 1; n <= 64; ++n) names.push_back("COM" + std::to_string(n));
  return names;
}

// A name is removed only on an exact match in either list. Lower case, a leading zero, a trailing
// space, out-of-range numbers, an empty name and other prefixes remove nothing, and a name found
// in both lists is removed once. The order of what remains is unchanged.
TEST(FreeComList, OffersComOneToSixtyFourLessTheTakenNames) {
  struct Row {
    const char* name;
    std::vector<std::string> serial_map;
    std::vector<std::string> ports;
    std::vector<std::string> removed;  // from COM1..COM64
  } rows[] = {
      {"nothing taken", {}, {}, {}},
      {"a physical port and a configured port", {"COM1"}, {"COM7"}, {"COM1", "COM7"}},
      {"a port in both lists", {"COM5"}, {"COM5"}, {"COM5"}},
      {"names outside the list remove nothing",
       {"COM65", "COM0", "com5", "COM05", "COM5 ", ""},
       {"LPT1", "COM100"},
       {}},
      {"the last name", {}, {"COM64"}, {"COM64"}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> expected = AllComNames();
    for (const std::string& gone : row.removed) std::erase(expected, gone);
    EXPECT_EQ(FreeComList(row.serial_map, row.ports), expected) << row.name;
  }
}

// Splitting all 64 names between the two lists leaves nothing free. The first 32 names alone leave
// COM33 as the first free name.
TEST(FreeComList, EveryNameTakenLeavesNone) {
  std::vector<std::string> half1 = AllComNames(), half2;
  half2.assign(half1.begin() + 32, half1.end());
  half1.resize(32);
  EXPECT_TRUE(FreeComList(half1, half2).empty());
  EXPECT_EQ(FreeComList(half1, {}).front(), "COM33");
}

// ClampConnectTime returns the replacement text, or nullopt when the typed text may stay. Empty
// becomes "0", and anything over 600 becomes "600", including a number too long for an int. "007"
// is left as typed and its value is 7.
TEST(ConnectTimeField, HeldWithinZeroToSixHundredWhileTyping) {
  struct Row {
    const char* typed;
    std::optional<std::string> replaced_by;
    int value;
  } rows[] = {
      {"", "0", 0},
      {"0", std::nullopt, 0},
      {"30", std::nullopt, 30},
      {"600", std::nullopt, 600},
      {"601", "600", 600},
      {"700", "600", 600},
      {"6000", "600", 600},
      {"99999999999999999999", "600", 600},
      {"007", std::nullopt, 7},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ClampConnectTime(row.typed), row.replaced_by) << row.typed;
    EXPECT_EQ(ConnectTimeValue(row.typed), row.value) << row.typed;
  }
}

// ParsePortNumber accepts plain decimal digits only, from min up to 65535. A sign, a space, a
// trailing letter, empty text or an overflowing number is refused. Leading zeros are accepted, so
// "0023" gives 23, and min 0 is what lets "0" through.
TEST(PortNumberField, DecimalNumberWithinItsRange) {
  struct Row {
    const char* text;
    int min;
    std::optional<int> value;
  } rows[] = {
      {"1", 1, 1},         {"65535", 1, 65535},  {"0", 1, std::nullopt},
      {"0", 0, 0},         {"65536", 1, std::nullopt}, {"65536", 0, std::nullopt},
      {"", 1, std::nullopt}, {"", 0, std::nullopt}, {"-1", 0, std::nullopt},
      {"+23", 1, std::nullopt}, {" 23", 1, std::nullopt}, {"23a", 1, std::nullopt},
      {"0023", 1, 23},     {"999999999999999999999", 0, std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ParsePortNumber(row.text, row.min), row.value) << row.text << " min " << row.min;
  }
}

// CheckWildcard allows at most one star and treats '?' as an ordinary character. Empty text
// becomes "*". Two or more stars are refused and the text is reset to "*".
TEST(Wildcard, CheckAllowsOneStarAndFillsAnEmptyField) {
  struct Row {
    const char* text;
    bool refused;
    const char* result;
  } rows[] = {
      {"", false, "*"},        {"AB", false, "AB"},  {"A*", false, "A*"},
      {"*", false, "*"},       {"A*B*", true, "*"},  {"**", true, "*"},
      {"A?C", false, "A?C"},
  };
  for (const Row& row : rows) {
    const WildcardResult r = CheckWildcard(row.text);
    EXPECT_EQ(r.refused, row.refused) << row.text;
    EXPECT_EQ(r.text, row.result) << row.text;
  }
}

// ExpandWildcard puts enough '?' in place of the star to reach the width; for example "*7" at
// width 8 gives seven '?' then 7. Text without a star is kept even if it is short. Two stars, or
// more fixed characters than the width allows (ABCDE*FGHI has 9, over 8), are refused and give the
// full width of '?'.
TEST(Wildcard, ExpansionFillsThePatternWidthWithQuestionMarks) {
  struct Row {
    const char* text;
    size_t width;
    bool refused;
    const char* result;
  } rows[] = {
      {"AB*9", kServerPatternWidth, false, "AB?????9"},
      {"", kGeneralPatternWidth, false, "????????"},
      {"*", kSpecificPatternWidth, false, "??????????????"},
      {"PORT*", kSpecificPatternWidth, false, "PORT??????????"},
      {"*7", kGeneralPatternWidth, false, "???????7"},
      {"ABCD*EFGH", kServerPatternWidth, false, "ABCDEFGH"},  // exactly the width: no '?'
      {"no-star", kServerPatternWidth, false, "no-star"},
      {"A*B*", kServerPatternWidth, true, "????????"},          // reset to "*", then expanded
      {"ABCDE*FGHI", kServerPatternWidth, true, "????????"},   // nine around the star: too long
      {"LONGSPECIFIC*NAME", kSpecificPatternWidth, true, "??????????????"},
  };
  for (const Row& row : rows) {
    const WildcardResult r = ExpandWildcard(row.text, row.width);
    EXPECT_EQ(r.refused, row.refused) << row.text;
    EXPECT_EQ(r.text, row.result) << row.text;
    // Whatever the row, the result is never longer than the larger of the width and the input.
    EXPECT_LE(r.text.size(), std::max(row.width, std::string(row.text).size())) << row.text;
  }
}

}  // namespace
}  // namespace orvi::console

namespace orvi::console {
namespace {

// LineMenuPortNames lists ports in COM number order, whatever the store order, and writes them in
// upper case. The rows show that each name is filed under its number. A later name with the same
// number overwrites an earlier one, and an entry is listed only if its name reads COMn within
// 1..64.
TEST(LineMenuPorts, ExistingPortsInComNumberOrder) {
  struct Row {
    const char* name;
    std::vector<std::string> ports;
    std::vector<std::string> entries;
  } rows[] = {
      {"no ports", {}, {}},
      {"store order does not matter", {"COM10", "COM5", "COM64"}, {"COM5", "COM10", "COM64"}},
      {"case does not matter", {"com7"}, {"COM7"}},
      {"outside COM1..COM64", {"COM65", "COM0", "LPT1", "COM"}, {}},
      {"a name that is not COMn under its number", {"XYZ5"}, {}},
      {"a later name of the same number replaces", {"COM5", "XYZ5"}, {}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(LineMenuPortNames(row.ports), row.entries) << row.name;
  }
}

}  // namespace
}  // namespace orvi::console
