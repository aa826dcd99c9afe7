// The smaller records: IP server entry, login entry, port names.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/ip_server_entry.h"
#include "common/login_entry.h"
#include "common/port_name.h"
#include "tests/common/bytes.h"

namespace orvi::common {
namespace {

using testing::operator""_b;
using testing::Span;
using testing::Str;

struct IpBuildCase {
  const char* address;
  const char* protocol;
  std::string bytes;  // all `length` bytes
};

// Each length is the protocol length plus 22. In the first case, 12 address characters, a zero, 4
// protocol characters and a zero make 18 bytes, and 8 zeros bring it to 26.
TEST(IpServerEntry, ConsoleFormIsProtocolLengthPlus22WithZerosAfter) {
  const IpBuildCase cases[] = {
      {"192.168.1.20", "DADI", "192.168.1.20\0DADI\0"_b + std::string(8, '\0')},
      {"255.255.255.254", "VORI", "255.255.255.254\0VORI\0"_b + std::string(5, '\0')},
      {"10.0.0.1", "", "10.0.0.1\0\0"_b + std::string(12, '\0')},
  };
  for (const IpBuildCase& c : cases) {
    IpServerEntryData data;
    ASSERT_EQ(BuildIpServerEntry(c.address, c.protocol, &data),
              static_cast<int>(std::string_view(c.protocol).size() + 22))
        << c.address;
    // Comparing all data.length bytes, not just the two strings, checks that the tail after the
    // protocol is zero-filled.
    EXPECT_EQ(Str(std::span(data.bytes, data.length)), c.bytes) << c.address;
  }
}

TEST(IpServerEntry, RefusesWhatWouldNotFitItsLength) {
  IpServerEntryData data;
  // An empty address, a 16-character address and an 8-character protocol are each refused with -1.
  // A 7-character protocol is still accepted and gives 7 + 22 = 29.
  EXPECT_EQ(BuildIpServerEntry("", "DADI", &data), -1);
  EXPECT_EQ(BuildIpServerEntry("1234.1234.1234.1", "DADI", &data), -1);
  EXPECT_EQ(BuildIpServerEntry("10.0.0.1", "TOOLONG8", &data), -1);
  EXPECT_EQ(BuildIpServerEntry("10.0.0.1", "SEVEN77", &data), 29);
}

TEST(IpServerEntry, BothFormsParse) {
  struct Case {
    std::string data;
    const char* address;
    const char* protocol;
  } cases[] = {
      {"10.1.2.3\0VORI\0"_b + std::string(8, '\0'), "10.1.2.3", "VORI"},
      // The single-string form, read into a cleared buffer: the zero after it is string 1.
      {"192.168.1.20\0"_b + std::string(37, '\0'), "192.168.1.20", ""},
      // The same form read with exactly its own length: there is no string 1 at all.
      {"192.168.1.20\0"_b, "192.168.1.20", ""},
  };
  // Both fields come out as C strings, and a protocol string that is absent reads as empty.
  for (const Case& c : cases) {
    IpServerAddressText text;
    ParseIpServerEntry(Span(c.data), &text);
    EXPECT_STREQ(text.address, c.address);
    EXPECT_STREQ(text.protocol, c.protocol);
  }
}

TEST(IpServerEntry, DottedAddressToNetworkOrder) {
  struct Case {
    const char* text;
    int result;
    uint32_t host_order;
  } cases[] = {
      {"192.168.1.20", 0, 0xC0A80114}, {"127.0.0.1", 0, 0x7F000001}, {"0.0.0.0", 0, 0},
      {"255.255.255.255", -1, 0},      {"10.1", -1, 0},              {"host.example", -1, 0},
      {"1.2.3.4 ", -1, 0},             {"1.2.3.256", -1, 0},         {"", -1, 0},
  };
  for (const Case& c : cases) {
    // The 0xDEADBEEF start shows that the output is written in every case: in network order on
    // success, and as zero when the result is -1.
    uint32_t address = 0xDEADBEEF;
    EXPECT_EQ(ParseDottedAddress(c.text, &address), c.result) << c.text;
    EXPECT_EQ(address, htonl(c.host_order)) << c.text;
  }
}

TEST(LoginEntry, FourStringsThenTwoZerosEmptyStoredUnset) {
  LoginEntryData data;
  const std::string s16(16, 'x');
  // Four 16-character strings take 17 bytes each with their zeros, and two closing zeros make 4 *
  // 17 + 2 = 70.
  EXPECT_EQ(BuildLoginEntry({s16, s16, s16, s16}, &data), 70);
  // Empty strings are stored as eight question marks, so the entry is 7 + 9 + 4 + 9 + 2 = 31
  // bytes.
  EXPECT_EQ(BuildLoginEntry({"login:", "", "joe", ""}, &data), 31);
  EXPECT_EQ(Str(std::span(data.bytes, data.length)),
            "login:\0????????\0joe\0????????\0\0\0"_b);
  // One character over 16 in any string makes the whole build fail with -1.
  EXPECT_EQ(BuildLoginEntry({std::string(17, 'x'), "", "", ""}, &data), -1);
}

TEST(LoginEntry, StringsNotFoundKeepWhatTheyHeld) {
  LoginEntry entry;
  std::strcpy(entry.login_prompt, "old1");
  std::strcpy(entry.password_prompt, "old2");
  std::strcpy(entry.login_name, "old3");
  std::strcpy(entry.password, "old4");
  // The split returns how many strings it found, 2 here, and writes only those slots, in entry
  // order.
  EXPECT_EQ(SplitLoginEntry(Span("new1\0new2\0"_b), &entry), 2);
  EXPECT_STREQ(entry.login_prompt, "new1");
  EXPECT_STREQ(entry.password_prompt, "new2");
  EXPECT_STREQ(entry.login_name, "old3");
  EXPECT_STREQ(entry.password, "old4");
}

// The key name is ORVI followed by what remains of the port name after its first three characters.
// A remainder of one to five characters is taken, while none or six is refused, as is a backslash
// or a space.
TEST(PortName, KeyNameDropsTheFirstThreeCharacters) {
  struct Case {
    const char* port;
    int result;
    const char* key;
  } cases[] = {
      {"COM5", 0, "ORVI5"},       {"COM7", 0, "ORVI7"},   {"COM12", 0, "ORVI12"},
      {"COM64", 0, "ORVI64"},     {"COM12345", 0, "ORVI12345"},
      {"COM", -1, ""},            {"", -1, ""},           {"COM123456", -1, ""},
      {"COM\\5", -1, ""},         {"COM 5", -1, ""},
  };
  for (const Case& c : cases) {
    // The buffer starts as "junk", so each case shows that the key is overwritten, and that it is
    // left empty on failure.
    char key[kPortKeyNameMaxChars + 1] = "junk";
    EXPECT_EQ(PortKeyName(c.port, key), c.result) << c.port;
    EXPECT_STREQ(key, c.key) << c.port;
  }
  char key[kPortKeyNameMaxChars + 1];
  // A null port name is refused as well.
  EXPECT_EQ(PortKeyName(nullptr, key), -1);
}

}  // namespace
}  // namespace orvi::common
