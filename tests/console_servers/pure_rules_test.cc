// The server dialogs' rules that need no widgets, as tables.
#include <gtest/gtest.h>

#include <string>

#include "common/server_names.h"
#include "console/servers/login_combination.h"
#include "console/servers/server_address_check.h"
#include "console/servers/server_login_attempt.h"
#include "contracts/norvane_types.h"

namespace orvi::console {
namespace {

// Table tests for the plain functions behind the server dialogs, each row labelled so a failure
// names its case. They cover which combinations of filled login fields are allowed and which
// address fields are accepted. They check how an address converts to a value and to dotted text,
// and which names may be stored for an IP server or a login. The last two tests check how a login
// result code maps to a status text, icon and state, and then to a tree image and a status-bar
// text.
TEST(LoginCombination, EveryCombinationOfFilledFields) {
  // Bits: login prompt, password prompt, login name, password.
  const std::string allowed[] = {"----", "--NW", "L---", "L-N-", "LP--", "LP-W", "LPN-", "LPNW"};
  // Bit 8 is the login prompt, 4 the password prompt, 2 the name and 1 the password. For example,
  // bits = 10 (8|2) gives "L-N-", which is in the allowed list.
  for (int bits = 0; bits < 16; ++bits) {
    const FilledLoginFields f{(bits & 8) != 0, (bits & 4) != 0, (bits & 2) != 0, (bits & 1) != 0};
    const std::string row = std::string(f.login_prompt ? "L" : "-") + (f.password_prompt ? "P" : "-") +
                            (f.login_name ? "N" : "-") + (f.password ? "W" : "-");
    const bool expected = std::find(std::begin(allowed), std::end(allowed), row) != std::end(allowed);
    EXPECT_EQ(IsAllowedLoginCombination(f), expected) << row;
  }
}

TEST(LoginCombination, EdgeCasesByName) {
  EXPECT_TRUE(IsAllowedLoginCombination({true, false, true, false}))
      << "login prompt and name without a password";
  EXPECT_FALSE(IsAllowedLoginCombination({false, true, false, false})) << "password prompt alone";
  EXPECT_FALSE(IsAllowedLoginCombination({false, false, true, false})) << "name without password";
  EXPECT_FALSE(IsAllowedLoginCombination({true, false, true, true}))
      << "password without a password prompt";
}

// A negative argument stands for an empty field; other values are cast to uint8_t, so they must be
// 0 to 255.
AddressFields Octets(int a, int b, int c, int d) {
  const auto field = [](int v) {
    return v < 0 ? std::optional<uint8_t>() : std::optional<uint8_t>(static_cast<uint8_t>(v));
  };
  return {field(a), field(b), field(c), field(d)};
}

TEST(ServerAddressCheck, AcceptAndRefuseLists) {
  struct Row {
    const char* name;
    AddressFields fields;
    bool accepted;
  };
  // Rows pair an accepted address with a refused neighbour at each edge of the accepted
  // first-octet ranges (below 126, 128 to 191, 192 to 223). Loopback, multicast and empty fields
  // are added as further cases.
  const Row rows[] = {
      {"0.1.0.1 lowest of the first range", Octets(0, 1, 0, 1), true},
      {"0.1.0.0 below it", Octets(0, 1, 0, 0), false},
      {"0.0.0.0", Octets(0, 0, 0, 0), false},
      {"10.0.0.1", Octets(10, 0, 0, 1), true},
      {"10.1.2.3 the tests' server", Octets(10, 1, 2, 3), true},
      {"125.255.255.255 last below 126", Octets(125, 255, 255, 255), true},
      {"126.0.0.0 upper bound", Octets(126, 0, 0, 0), false},
      {"126.1.1.1", Octets(126, 1, 1, 1), false},
      {"127.0.0.1 loopback", Octets(127, 0, 0, 1), false},
      {"128.0.0.0", Octets(128, 0, 0, 0), false},
      {"128.0.0.1", Octets(128, 0, 0, 1), true},
      {"191.254.255.255", Octets(191, 254, 255, 255), true},
      {"191.255.0.0 upper bound", Octets(191, 255, 0, 0), false},
      {"192.0.1.0", Octets(192, 0, 1, 0), false},
      {"192.0.1.1", Octets(192, 0, 1, 1), true},
      {"192.168.1.20", Octets(192, 168, 1, 20), true},
      {"223.255.254.255", Octets(223, 255, 254, 255), true},
      {"223.255.255.0 upper bound", Octets(223, 255, 255, 0), false},
      {"224.0.0.1 multicast", Octets(224, 0, 0, 1), false},
      {"255.255.255.255", Octets(255, 255, 255, 255), false},
      {"first field empty", Octets(-1, 1, 2, 3), false},
      {"last field empty", Octets(10, 1, 2, -1), false},
      {"all empty", Octets(-1, -1, -1, -1), false},
  };
  for (const Row& r : rows) EXPECT_EQ(IsAcceptableServerAddress(r.fields), r.accepted) << r.name;
}

TEST(ServerAddressCheck, ValueIsFirstOctetMostSignificantAndPrintsDotted) {
  // Trace: 10<<24 | 1<<16 | 2<<8 | 3 = 0x0A010203. DottedText reverses this, so 0xDF is 223 and
  // 0xFE is 254.
  EXPECT_EQ(AddressValue(Octets(10, 1, 2, 3)), 0x0A010203u);
  EXPECT_EQ(DottedText(0x0A010203u), "10.1.2.3");
  EXPECT_EQ(DottedText(0xDFFFFFFEu), "223.255.255.254");
  EXPECT_EQ(DottedText(0), "0.0.0.0");
}

// Both kinds of name refuse "Defaults" in any letter case, the empty name and an embedded NUL.
// Only an IP server name refuses wildcards and more than 24 characters; a 25-character login name
// passes.
TEST(ServerNames, WhatAnIpServerAndALoginMayBeStoredUnder) {
  struct Row {
    std::string name;
    bool ip_server;
    bool server_login;
  };
  const Row rows[] = {
      {"agsrv", true, true},
      {"Defaults", false, false},
      {"defaults", false, false},
      {"DEFAULTS", false, false},
      {"DeFaUlTs", false, false},
      {"Defaults1", true, true},
      {"Default", true, true},
      {"", false, false},
      {std::string(24, 'n'), true, true},
      {std::string(25, 'n'), false, true},
      {"ag?", false, true},
      {"ag*", false, true},
      {"with blank", true, true},
      {std::string("a\0b", 3), false, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(common::IsStorableIpServerName(r.name), r.ip_server) << "ip server: " << r.name;
    EXPECT_EQ(common::IsStorableServerLoginName(r.name), r.server_login) << "login: " << r.name;
  }
}

// The named result constants map to a text, icon and state. Any other code, such as 0, -22 or 18,
// gives no text, no icon and the undecided state.
TEST(LoginResultTable, StatusIconAndStatePerResult) {
  struct Row {
    int result;
    std::optional<std::string> text;
    LoginIcon icon;
    LoginState state;
  };
  const Row rows[] = {
      {kNorvaneFailure, "Communications Error", LoginIcon::kFailure, LoginState::kFailed},
      {kInvalidUser, "Invalid UserName", LoginIcon::kFailure, LoginState::kFailed},
      {kInvalidPassword, "Invalid Password", LoginIcon::kFailure, LoginState::kFailed},
      {kLoginAccepted, "Login Successful", LoginIcon::kSuccess, LoginState::kLoggedIn},
      {kLoginAcceptedMarked, "Login Successful", LoginIcon::kSuccess, LoginState::kLoggedIn},
      {0, std::nullopt, LoginIcon::kNone, LoginState::kUndecided},
      {-22, std::nullopt, LoginIcon::kNone, LoginState::kUndecided},
      {18, std::nullopt, LoginIcon::kNone, LoginState::kUndecided},
  };
  for (const Row& r : rows) {
    const LoginResultView v = ViewOfLoginResult(r.result);
    EXPECT_EQ(v.status_text, r.text) << r.result;
    EXPECT_EQ(v.icon, r.icon) << r.result;
    EXPECT_EQ(v.state, r.state) << r.result;
  }
}

TEST(LoginOutcomeShown, TreeImageAndListStatusText) {
  // The second argument chooses a different image for a logged-in server. An undecided state
  // yields no image and no status text, so nothing is shown for it.
  EXPECT_EQ(TreeImageAfterLogin(LoginState::kLoggedIn, false), 6);
  EXPECT_EQ(TreeImageAfterLogin(LoginState::kLoggedIn, true), 8);
  EXPECT_EQ(TreeImageAfterLogin(LoginState::kFailed, false), 7);
  EXPECT_EQ(TreeImageAfterLogin(LoginState::kUndecided, false), std::nullopt);
  EXPECT_EQ(StatusTextAfterLogin("ag1", LoginState::kLoggedIn), "Login : ag1:Success");
  EXPECT_EQ(StatusTextAfterLogin("ag1", LoginState::kFailed), "Login : ag1:Failure");
  EXPECT_EQ(StatusTextAfterLogin("ag1", LoginState::kUndecided), std::nullopt);
}

}  // namespace
}  // namespace orvi::console
