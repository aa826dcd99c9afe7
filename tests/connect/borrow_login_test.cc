/*
 * Tests BorrowLogin, which fills a login entry for a server line from the configuration store.
 * Each test writes port mappings under the product key and login entries under the defaults key,
 * then starts from Preset's own values. It reads the result through Joined, so a login left
 * untouched shows as the own-* strings.
 */
#include "Service/connect/borrow_login.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/store_root_test.h"
#include "tests/support/fake_norvane.h"

namespace orvi::connect {
namespace {

using ConnectStoreTest = testing::StoreRootTest;
using testing::MakeLine;

// Prints the four slots in LoginEntry order (login prompt, password prompt, login name, password),
// separated by |.
std::string Joined(const common::LoginEntry& login) {
  return std::string(SlotText(login.login_prompt)) + "|" +
         std::string(SlotText(login.password_prompt)) + "|" +
         std::string(SlotText(login.login_name)) + "|" + std::string(SlotText(login.password));
}

// Distinct own values, so any slot overwritten by a source shows in the result.
common::LoginEntry Preset() {
  common::LoginEntry login;
  CopyToSlot(login.login_prompt, "own-lp");
  CopyToSlot(login.password_prompt, "own-pp");
  CopyToSlot(login.login_name, "own-name");
  CopyToSlot(login.password, "own-pw");
  return login;
}

// Which of the three sources a case writes, and the Joined text the login must end with.
struct BorrowCase {
  std::string name;
  bool other_mapping;
  bool server_entry;
  bool default_login;
  std::string expected;
};

void PrintTo(const BorrowCase& c, std::ostream* os) { *os << c.name; }

class BorrowLoginTest : public ConnectStoreTest, public ::testing::WithParamInterface<BorrowCase> {};

// Another port's mapping of the same line, then the server's login entry, then the default.
TEST_P(BorrowLoginTest, TakesTheFirstSourceInOrderOfPreference) {
  const BorrowCase& c = GetParam();
  // Mappings that must not be taken: another server's line, the same server's other line.
  AddMapping("COM1", {"IP", "Telnet", "23", "0", "x", "x", "other-server", "x", "1", "AGS9",
                      "PORT1", "MODEM-A"});
  AddMapping("COM2", {"IP", "Telnet", "23", "0", "x", "x", "other-line", "x", "1", "AGS1",
                      "PORT2", "MODEM-B"});
  if (c.other_mapping) {
    // In a mapping, the fifth to eighth strings are the login fields, and the last three must
    // equal the line passed to MakeLine.
    AddMapping("COM3", {"IP", "Telnet", "23", "0", "Login:", "Password:", "mapped", "mpw", "1",
                        "AGS1", "PORT1", "MODEM-A"});
  }
  if (c.server_entry) AddServerLogin("AGS1", {"user:", "pass:", "server", "spw"});
  if (c.default_login) AddDefaultLogin({"name?", "word?", "default", "dpw"});
  // A login entry for another server is always present and must never be taken.
  AddServerLogin("AGS9", {"a", "b", "wrong-server", "c"});

  common::LoginEntry login = Preset();
  BorrowLogin(MakeLine("AGS1", "PORT1", "MODEM-A"), login);
  EXPECT_EQ(Joined(login), c.expected);
}

// Each case leaves out sources from the top of the order. The expected text is that of the highest
// source present, or the preset when none is.
INSTANTIATE_TEST_SUITE_P(
    Sources, BorrowLoginTest,
    ::testing::Values(
        BorrowCase{"AllThree", true, true, true, "Login:|Password:|mapped|mpw"},
        BorrowCase{"MappingOverServer", true, true, false, "Login:|Password:|mapped|mpw"},
        BorrowCase{"MappingOverDefault", true, false, true, "Login:|Password:|mapped|mpw"},
        BorrowCase{"ServerOverDefault", false, true, true, "user:|pass:|server|spw"},
        BorrowCase{"DefaultOnly", false, false, true, "name?|word?|default|dpw"},
        BorrowCase{"NoneKeepsOwn", false, false, false, "own-lp|own-pp|own-name|own-pw"}),
    [](const auto& info) { return info.param.name; });

class BorrowLoginLimits : public ConnectStoreTest {};

TEST_F(BorrowLoginLimits, ValuesTooLongForTheServiceAreSkipped) {
  // A mapping record over 100 bytes is passed over, as is one under a name over 9 characters.
  const std::string pad(40, 'p');
  // With its two 40-byte pads, this record comes to 133 bytes.
  AddMapping("COM1", {"IP", "Telnet", "23", "0", pad, pad, "long-record", "x", "1", "AGS1",
                      "PORT1", "MODEM-A"});
  AddMapping("COM123456789", {"IP", "Telnet", "23", "0", "a", "b", "long-name", "x", "1",
                              "AGS1", "PORT1", "MODEM-A"});
  // Four 16-character strings make 70 bytes: absent for the service, which reads 50.
  const std::string s16(16, 's');
  AddServerLogin("AGS1", {s16, s16, s16, s16});
  AddDefaultLogin({"lp", "pp", "default", "dpw"});
  common::LoginEntry login = Preset();
  BorrowLogin(MakeLine("AGS1", "PORT1", "MODEM-A"), login);
  EXPECT_EQ(Joined(login), "lp|pp|default|dpw");
}

TEST_F(BorrowLoginLimits, ComparesTheLineExactly) {
  // Neither mapping matches: one has MODEM where the line has MODEM-A, and the other has ags1
  // where it has AGS1. With no server or default login written, the preset stays.
  AddMapping("COM1", {"IP", "Telnet", "23", "0", "a", "b", "prefix", "x", "1", "AGS1", "PORT1",
                      "MODEM"});
  AddMapping("COM2", {"IP", "Telnet", "23", "0", "a", "b", "case", "x", "1", "ags1", "PORT1",
                      "MODEM-A"});
  common::LoginEntry login = Preset();
  BorrowLogin(MakeLine("AGS1", "PORT1", "MODEM-A"), login);
  EXPECT_EQ(Joined(login), "own-lp|own-pp|own-name|own-pw");
}

TEST_F(BorrowLoginLimits, MissingKeysLeaveTheLoginAlone) {
  AddDefaultLogin({"lp", "pp", "default", "dpw"});
  // With the product key tree deleted, the login keeps its own values, even though a default login
  // was written before.
  DeleteTree(common::kProductKeyPath);
  common::LoginEntry login = Preset();
  BorrowLogin(MakeLine("AGS1", "PORT1", "MODEM-A"), login);
  EXPECT_EQ(Joined(login), "own-lp|own-pp|own-name|own-pw");
}

}  // namespace
}  // namespace orvi::connect
