/*
 * Checks three things. First, how value data typed on the command line becomes stored bytes
 * (EncodeData). Second, how stored bytes are shown by query (DisplayData). Third, how type names
 * map to type numbers and back (ParseTypeName, TypeName).
 */
#include "tools/orvireg/value_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/registry/registry.h"

namespace orvi::orvireg {
namespace {

using namespace std::string_literals;

TEST(ValueTextTest, AddDataBecomesTheStoredBytes) {
  struct Case {
    uint32_t type;
    std::string text;
    std::string separator;
    std::string bytes;
  };
  // The separator "\\0" is the two characters backslash and zero. Each multi-string element gets a
  // NUL and one more NUL ends the list, so "" gives two NULs. Numbers take decimal or 0x hex and
  // are stored little-endian: 30 is 0x1e. Binary and REG_NONE take hex digit pairs.
  const Case cases[] = {
      {reg::REG_SZ, "COM5", "\\0", "COM5\0"s},
      {reg::REG_SZ, "", "\\0", "\0"s},
      {reg::REG_EXPAND_SZ, "%SystemRoot%", "\\0", "%SystemRoot%\0"s},
      {reg::REG_MULTI_SZ, "a\\0b", "\\0", "a\0b\0\0"s},
      {reg::REG_MULTI_SZ, "127.0.0.1|DADI", "|", "127.0.0.1\0DADI\0\0"s},
      // A trailing separator makes the empty element that mapping records end with.
      {reg::REG_MULTI_SZ, "IP|Telnet|", "|", "IP\0Telnet\0\0\0"s},
      {reg::REG_MULTI_SZ, "", "|", "\0\0"s},
      {reg::REG_DWORD, "30", "", "\x1e\0\0\0"s},
      {reg::REG_DWORD, "0x1E", "", "\x1e\0\0\0"s},
      {reg::REG_DWORD, "4294967295", "", "\xff\xff\xff\xff"s},
      {reg::REG_QWORD, "0x0102030405060708", "", "\x08\x07\x06\x05\x04\x03\x02\x01"s},
      {reg::REG_QWORD, "18446744073709551615", "", std::string(8, '\xff')},
      {reg::REG_BINARY, "00ff10", "", "\0\xff\x10"s},
      {reg::REG_BINARY, "", "", ""},
      {reg::REG_NONE, "AB", "", "\xab"},
  };
  for (const Case& c : cases) {
    std::string bytes, error;
    ASSERT_TRUE(EncodeData(c.type, c.text, c.separator, &bytes, &error)) << c.text << error;
    EXPECT_EQ(bytes, c.bytes) << c.text;
  }
}

TEST(ValueTextTest, DataThatDoesNotFitItsTypeIsRefused) {
  struct Case {
    uint32_t type;
    std::string text;
  };
  // The refused cases are values beyond 32 or 64 bits, a sign, no digits, a trailing letter, and
  // binary text with an odd digit count or a non-hex digit.
  const Case cases[] = {
      {reg::REG_DWORD, "4294967296"},
      {reg::REG_DWORD, "-1"},
      {reg::REG_DWORD, ""},
      {reg::REG_DWORD, "0x"},
      {reg::REG_DWORD, "12a"},
      {reg::REG_DWORD, "0x1ffffffff"},
      {reg::REG_QWORD, "18446744073709551616"},
      {reg::REG_BINARY, "0"},
      {reg::REG_BINARY, "0g"},
      {reg::REG_NONE, "x1"},
  };
  for (const Case& c : cases) {
    std::string bytes, error;
    EXPECT_FALSE(EncodeData(c.type, c.text, "\\0", &bytes, &error)) << c.text;
    EXPECT_FALSE(error.empty());
  }
}

TEST(ValueTextTest, QueryShowsDataAsTheAdministratorsToolDoes) {
  struct Case {
    uint32_t type;
    std::string bytes;
    std::string shown;
  };
  // Strings stop at the first NUL and need none. Multi-strings are joined with a literal \0 and
  // drop their trailing empty elements. A dword that is not 4 bytes long, binary data and unknown
  // types are shown as uppercase hex pairs.
  const Case cases[] = {
      {reg::REG_SZ, "COM5\0"s, "COM5"},
      {reg::REG_SZ, "ab", "ab"},
      {reg::REG_EXPAND_SZ, "%X%\0junk"s, "%X%"},
      {reg::REG_MULTI_SZ, "IP\0Telnet\0\0\0"s, "IP\\0Telnet"},
      {reg::REG_MULTI_SZ, "a\0b"s, "a\\0b"},
      {reg::REG_MULTI_SZ, "\0\0"s, ""},
      {reg::REG_DWORD, "\x1e\0\0\0"s, "0x1e"},
      {reg::REG_DWORD, "\1\2"s, "0102"},
      {reg::REG_QWORD, "\0\0\0\0\1\0\0\0"s, "0x100000000"},
      {reg::REG_BINARY, "\0\xab"s, "00AB"},
      {0x99, "\x0f", "0F"},
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayData(c.type, c.bytes), c.shown);
  uint32_t type = 0;
  // Type names match regardless of case, but REG_LINK is not accepted. An unknown type number is
  // named in hex.
  EXPECT_TRUE(ParseTypeName("reg_multi_sz", &type));
  EXPECT_EQ(type, reg::REG_MULTI_SZ);
  EXPECT_FALSE(ParseTypeName("REG_LINK", &type));
  EXPECT_EQ(TypeName(reg::REG_QWORD), "REG_QWORD");
  EXPECT_EQ(TypeName(0x99), "0x99");
}

}  // namespace
}  // namespace orvi::orvireg
