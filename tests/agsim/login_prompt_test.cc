/*
 * Drives LoginPrompt through its login dialogue. Start writes the first "Login: " prompt. Each
 * Feed call takes raw client bytes, appends the next prompt or verdict to the output, and returns
 * how many input bytes the login used; once the user is logged in, the rest is left as line data.
 * The table feeds each input in one call and checks the final state, the output after the first
 * prompt and the count consumed. Two more tests feed byte by byte and use an empty user list.
 */
#include "agsim/login_prompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvi::agsim {
namespace {

using State = LoginPrompt::State;

std::vector<uint8_t> B(std::string_view s) { return {s.begin(), s.end()}; }
std::string S(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

// Two accounts. "boss" has an empty password, so the EmptyPassword case logs in with a bare second
// line end.
LoginPrompt Make() { return LoginPrompt({User{"demo", "pw", false}, User{"boss", "", false}}); }

struct Case {
  const char* name;
  std::string input;  // fed in one piece
  State state;
  std::string output;  // after the first prompt
  size_t consumed;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class LoginPromptTable : public testing::TestWithParam<Case> {};

TEST_P(LoginPromptTable, Run) {
  const Case& c = GetParam();
  LoginPrompt p = Make();
  std::vector<uint8_t> out;
  p.Start(out);
  EXPECT_EQ(S(out), "Login: ");
  out.clear();
  auto in = B(c.input);
  EXPECT_EQ(p.Feed(in, out), c.consumed);
  EXPECT_EQ(p.state(), c.state);
  EXPECT_EQ(S(out), c.output);
}

// The consumed count covers only the login's bytes. In DataAfterLoginIsLeft, "demo\r" (5) plus
// "pw\r" (3) gives 8, and "hello" stays unread. ThreeFailuresRefuse stops at 12, the three
// name/password pairs a to f, with no prompt after the third failure. OverlongNameNeverMatches
// counts 40 + 1 + 3 = 44.
INSTANTIATE_TEST_SUITE_P(
    Texts, LoginPromptTable,
    testing::Values(
        Case{"CrOnly", "demo\rpw\r", State::kLoggedIn, "Password: \r\nLogin successful\r\n", 8},
        Case{"CrLf", "demo\r\npw\r\n", State::kLoggedIn, "Password: \r\nLogin successful\r\n", 10},
        Case{"CrNul", std::string("demo\r\0pw\r\0", 10), State::kLoggedIn, "Password: \r\nLogin successful\r\n", 10},
        Case{"LfOnly", "demo\npw\n", State::kLoggedIn, "Password: \r\nLogin successful\r\n", 8},
        Case{"DataAfterLoginIsLeft", "demo\rpw\rhello", State::kLoggedIn, "Password: \r\nLogin successful\r\n", 8},
        Case{"EmptyPassword", "boss\r\r", State::kLoggedIn, "Password: \r\nLogin successful\r\n", 6},
        Case{"WrongPasswordPromptsAgain", "demo\rnope\r", State::kName,
             "Password: \r\nLogin incorrect\r\nLogin: ", 10},
        Case{"UnknownUser", "eve\rpw\r", State::kName, "Password: \r\nLogin incorrect\r\nLogin: ", 7},
        Case{"CaseMatters", "DEMO\rpw\r", State::kName, "Password: \r\nLogin incorrect\r\nLogin: ", 8},
        Case{"NameOnly", "demo\r", State::kPassword, "Password: ", 5},
        Case{"ThreeFailuresRefuse", "a\rb\rc\rd\re\rf\rdemo\rpw\r", State::kRefused,
             "Password: \r\nLogin incorrect\r\nLogin: Password: \r\nLogin incorrect\r\nLogin: "
             "Password: \r\nLogin incorrect\r\n",
             12},
        Case{"OverlongNameNeverMatches", std::string(40, 'x') + "\rpw\r", State::kName,
             "Password: \r\nLogin incorrect\r\nLogin: ", 44}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(LoginPrompt, ByteByByte) {
  LoginPrompt p = Make();
  std::vector<uint8_t> out;
  p.Start(out);
  out.clear();
  // Every byte is taken, including the LF right after the name's CR, and the name still counts as
  // one line.
  for (char c : std::string("demo\r\npw\r")) {
    uint8_t b = static_cast<uint8_t>(c);
    EXPECT_EQ(p.Feed(std::span<const uint8_t>(&b, 1), out), 1u);
  }
  EXPECT_EQ(p.state(), State::kLoggedIn);
  // The LF that ends the password line arrives in the next read: still the login's.
  uint8_t lf = '\n';
  EXPECT_EQ(p.Feed(std::span<const uint8_t>(&lf, 1), out), 1u);
  // After it, everything is line data, LF included.
  EXPECT_EQ(p.Feed(std::span<const uint8_t>(&lf, 1), out), 0u);
  EXPECT_EQ(S(out), "Password: \r\nLogin successful\r\n");
  EXPECT_EQ(p.user(), "demo");
}

TEST(LoginPrompt, NoUsersRefusesEveryone) {
  // With no accounts, even an empty name and an empty password fail, and after this one failure
  // the state is back to kName.
  LoginPrompt p({});
  std::vector<uint8_t> out;
  p.Start(out);
  auto in = B("\r\r");
  p.Feed(in, out);
  EXPECT_EQ(p.state(), State::kName);
  EXPECT_NE(S(out).find("Login incorrect"), std::string::npos);
}

}  // namespace
}  // namespace orvi::agsim
