/*
 * Tests RunLoginDialogue, which waits for a login prompt and sends the login name, then waits for
 * a password prompt and sends the password. It then judges the server's reply and returns 1 or 0.
 * A FakeNorvane plays the server: it delivers timed text on the stream, records each send with its
 * time, and shares the FakeClock, so its ElapsedMs shows which wait ended the dialogue. Raw
 * sessions read through the stream, while Telnet sessions read through a DialogueReceiver (here
 * ScriptedReceiver), and each test checks that the other path stayed unused.
 */
#include "Service/connect/login_dialogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/support/fake_norvane.h"

namespace orvi::connect {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::FakeNorvane;

constexpr int kConnection = 42;
// The text a record holds for a slot with nothing set. An unset prompt skips both its wait and its
// answer, and an unset name or password goes out as a bare CR.
constexpr std::string_view kUnset = "????????";

// The parameters come in the order protocol, login prompt, login name, password prompt, password;
// the network kind is always IP.
ConnectRecord Record(std::string_view protocol, std::string_view login_prompt,
                     std::string_view login_name, std::string_view password_prompt,
                     std::string_view password) {
  ConnectRecord record = ZeroConnectRecord();
  record.network_kind = ConnectRecord::kNetworkIp;
  record.SetProtocolName(protocol);
  record.SetLoginPrompt(login_prompt);
  record.SetLoginName(login_name);
  record.SetPasswordPrompt(password_prompt);
  record.SetPassword(password);
  return record;
}

// A Telnet receive step that must not be used by sessions of other protocols.
class ScriptedReceiver final : public DialogueReceiver {
 public:
  explicit ScriptedReceiver(platform::FakeClock& clock) : clock_(clock), base_(clock.NowMs()) {}
  void Deliver(uint64_t after_ms, std::string text) { script_.push_back({after_ms, std::move(text)}); }
  // Hands over nothing until the first entry's delay, counted from when the receiver was built,
  // has passed. Then it hands over that whole entry in one step, cut to capacity.
  size_t ReceiveStep(uint8_t* buffer, size_t capacity) override {
    ++steps;
    if (script_.empty() || clock_.NowMs() - base_ < script_.front().first) return 0;
    std::string text = std::move(script_.front().second);
    script_.pop_front();
    const size_t n = std::min(text.size(), capacity);
    std::memcpy(buffer, text.data(), n);
    return n;
  }
  // Counts every call, so a test can check that a Raw session never used this path.
  int steps = 0;

 private:
  platform::FakeClock& clock_;
  uint64_t base_;
  std::deque<std::pair<uint64_t, std::string>> script_;
};

// What a server sends, in ms after the dialogue starts.
struct Said {
  uint64_t at_ms;
  std::string text;
};

// One row of the table: the record, the server's timed texts, the expected result, the sends in
// order, and bounds on the elapsed time.
struct DialogueCase {
  std::string name;
  ConnectRecord record;
  std::vector<Said> server;
  int expected;
  std::vector<std::string> sent;  // bytes the dialogue sent, in order
  uint64_t min_ms;                // the fake clock when the dialogue has returned
  uint64_t max_ms;
};

ConnectRecord Raw() { return Record("Raw", "Login:", "operator", "Password:", "s3cret"); }

// Prompts in time; a reply to the password at 300 ms.
std::vector<Said> Reply(std::string text) {
  // The password is sent at 200 ms and the reply arrives at 300 ms, so a reply that decides the
  // result ends the dialogue at exactly 300 ms.
  return {{100, "Welcome\r\nLogin:"}, {200, "Password:"}, {300, std::move(text)}};
}

void PrintTo(const DialogueCase& c, std::ostream* os) { *os << c.name; }

class LoginDialogueTest : public ::testing::TestWithParam<DialogueCase> {};

TEST_P(LoginDialogueTest, AnswersPromptsAndJudgesTheReply) {
  const DialogueCase& c = GetParam();
  platform::FakeClock clock;
  FakeNorvane norvane(&clock);
  // All server text is queued on the stream before the dialogue starts; the Telnet receiver gets
  // none.
  for (const Said& s : c.server) norvane.DeliverStream(s.at_ms, s.text);
  ScriptedReceiver telnet(clock);

  EXPECT_EQ(RunLoginDialogue(c.record, kConnection, norvane, clock, telnet), c.expected);

  std::vector<std::string> sent;
  for (const auto& s : norvane.stream_sends) {
    EXPECT_EQ(s.handle, kConnection);
    sent.push_back(s.bytes);
  }
  EXPECT_THAT(sent, ElementsAreArray(c.sent));
  EXPECT_GE(norvane.ElapsedMs(), c.min_ms);
  EXPECT_LE(norvane.ElapsedMs(), c.max_ms);
  // Every case in this table is Raw, so the Telnet step must never be called.
  EXPECT_EQ(telnet.steps, 0);
  // A case with max_ms 0 must finish without reading the stream at all, as when every prompt is
  // unset.
  if (c.max_ms == 0) {
    EXPECT_EQ(norvane.stream_receives, 0);
  }
}

// The two sends of a full login: the name, then the password, each ending in CR.
const std::vector<std::string> kBoth = {"operator\r", "s3cret\r"};

// The windows these cases trace: the login prompt is awaited for 1000 ms (NoLoginPrompt ends at
// 1000), and the password prompt for 500 ms after the login prompt (seen at 100, failure at 600).
// After the password there is a 1500 ms result window (password at 200, success at 1700).
INSTANTIATE_TEST_SUITE_P(
    Raw, LoginDialogueTest,
    ::testing::Values(
        DialogueCase{"Success", Raw(), Reply("Login successful\r\n"), 1, kBoth, 300, 300},
        DialogueCase{"Incorrect", Raw(), Reply("Login incorrect\r\n"), 0, kBoth, 300, 300},
        DialogueCase{"Invalid", Raw(), Reply("Invalid password\r\n"), 0, kBoth, 300, 300},
        DialogueCase{"NoUsername", Raw(), Reply("No username given\r\n"), 0, kBoth, 300, 300},
        // "unsuccessful" holds "success" but says the opposite.
        DialogueCase{"Unsuccessful", Raw(), Reply("Login unsuccessful\r\n"), 0, kBoth, 300, 300},
        DialogueCase{"UnsuccessfulCapital", Raw(), Reply("Unsuccessful login\r\n"), 0, kBoth, 300,
                     300},
        DialogueCase{"SuccessAndFailureText", Raw(),
                     Reply("Invalid locale ignored; login successful\r\n"), 1, kBoth, 300, 300},
        // Silence after the password counts as success, once the result window has closed.
        DialogueCase{"SilenceAfterPassword", Raw(), {{100, "Login:"}, {200, "Password:"}}, 1,
                     kBoth, 1700, 1710},
        DialogueCase{"OtherReplyThenSilence", Raw(), Reply("Last login: yesterday\r\n"), 1, kBoth,
                     1700, 1710},
        DialogueCase{"NoPasswordPrompt", Raw(), {{100, "Login:"}, {700, "Password:"}}, 0,
                     {"operator\r"}, 600, 610},
        DialogueCase{"NoLoginPrompt", Raw(), {}, 0, {}, 1000, 1010},
        DialogueCase{"LoginPromptTooLate", Raw(), {{1005, "Login:"}}, 0, {}, 1000, 1010},
        // Each receive is searched alone: a prompt split over two receives is not seen.
        DialogueCase{"SplitLoginPrompt", Raw(), {{100, "Log"}, {120, "in:"}}, 0, {}, 1000, 1010},
        // Zero bytes in the text (a Telnet CR NUL) do not hide a prompt after them.
        DialogueCase{"PromptAfterZeroByte", Raw(),
                     {{100, std::string("banner\r\0Login:", 14)}, {200, "Password:"},
                      {300, "success"}},
                     1, kBoth, 300, 300},
        DialogueCase{"PasswordPromptUnset",
                     Record("Raw", "Login:", "operator", kUnset, "s3cret"),
                     {{100, "Login:"}, {200, "Password:"}}, 1, {"operator\r"}, 100, 100},
        DialogueCase{"AllUnset", Record("Raw", kUnset, kUnset, kUnset, kUnset),
                     {{0, "Login:"}, {0, "Password:"}}, 1, {}, 0, 0},
        DialogueCase{"PromptsUnset", Record("Raw", kUnset, "operator", kUnset, "s3cret"),
                     {{0, "Login:"}, {0, "Password:"}}, 1, {}, 0, 0},
        // Unset name and password go out as a CR alone.
        DialogueCase{"UnsetNameAndPassword", Record("Raw", "Login:", kUnset, "Password:", "?"),
                     Reply("success"), 1, {"\r", "\r"}, 300, 300},
        // Without a login prompt the result step never runs: failure at the overall deadline.
        DialogueCase{"PasswordPromptOnly", Record("Raw", kUnset, "operator", "Password:", "pw"),
                     {{100, "Password:"}, {200, "success"}}, 0, {"pw\r"}, 3000, 3010},
        DialogueCase{"PromptsAreCaseSensitive", Raw(), {{100, "login:"}}, 0, {}, 1000, 1010}),
    [](const auto& info) { return info.param.name; });

TEST(LoginDialogue, ReceiveFailuresOnlyWaitForTheWindow) {
  platform::FakeClock clock;
  FakeNorvane norvane(&clock);
  // Every stream receive fails, yet the dialogue keeps polling for the full 1000 ms login window
  // and returns 0 without sending anything.
  norvane.idle_stream_result = -1;
  ScriptedReceiver telnet(clock);
  EXPECT_EQ(RunLoginDialogue(Raw(), kConnection, norvane, clock, telnet), 0);
  EXPECT_GE(norvane.ElapsedMs(), 1000u);
  EXPECT_LE(norvane.ElapsedMs(), 1010u);
  EXPECT_THAT(norvane.stream_sends, IsEmpty());
  EXPECT_GT(norvane.stream_receives, 1);
}

TEST(LoginDialogue, TelnetSessionsReceiveThroughTheTelnetStep) {
  platform::FakeClock clock;
  FakeNorvane norvane(&clock);
  // This raw-stream text would match the prompt if it were read; stream_receives staying 0 shows
  // that it never is.
  norvane.DeliverStream(0, "Login: from the raw stream");
  ScriptedReceiver telnet(clock);
  telnet.Deliver(50, "Login:");
  telnet.Deliver(60, "Password:");
  telnet.Deliver(70, "Login incorrect");
  const ConnectRecord record = Record("Telnet", "Login:", "operator", "Password:", "s3cret");
  EXPECT_EQ(RunLoginDialogue(record, kConnection, norvane, clock, telnet), 0);
  EXPECT_EQ(norvane.stream_receives, 0);
  ASSERT_EQ(norvane.stream_sends.size(), 2u);
  EXPECT_EQ(norvane.stream_sends[0].bytes, "operator\r");
  // Each answer goes out at the time its prompt arrived, 50 ms and 60 ms.
  EXPECT_EQ(norvane.stream_sends[0].at_ms, 50u);
  EXPECT_EQ(norvane.stream_sends[1].bytes, "s3cret\r");
  EXPECT_EQ(norvane.stream_sends[1].at_ms, 60u);
}

TEST(LoginDialogue, LongestNamesGoOutWhole) {
  platform::FakeClock clock;
  FakeNorvane norvane(&clock);
  // Sixteen characters is the longest name and password tested, and both go out in full ahead of
  // the CR.
  const std::string name(16, 'n');
  const std::string password(16, 'p');
  norvane.DeliverStream(10, "Login:");
  norvane.DeliverStream(20, "Password:");
  norvane.DeliverStream(30, "success");
  ScriptedReceiver telnet(clock);
  EXPECT_EQ(RunLoginDialogue(Record("Raw", "Login:", name, "Password:", password), kConnection,
                             norvane, clock, telnet),
            1);
  ASSERT_EQ(norvane.stream_sends.size(), 2u);
  EXPECT_EQ(norvane.stream_sends[0].bytes, name + "\r");
  EXPECT_EQ(norvane.stream_sends[1].bytes, password + "\r");
}

TEST(LoginDialogue, UnterminatedSlotsAreCutToSixteen) {
  platform::FakeClock clock;
  FakeNorvane norvane(&clock);
  ConnectRecord record = Raw();
  // Every byte of the slot is set with no terminator, yet only 16 characters are sent.
  std::memset(record.login_name, 'n', sizeof record.login_name);
  norvane.DeliverStream(10, "Login:");
  ScriptedReceiver telnet(clock);
  RunLoginDialogue(record, kConnection, norvane, clock, telnet);
  ASSERT_FALSE(norvane.stream_sends.empty());
  EXPECT_EQ(norvane.stream_sends[0].bytes, std::string(16, 'n') + "\r");
}

// A stream step delivers at most 1023 bytes, so the text stays terminated in its buffer: a
// prompt that ends at byte 1023 is seen, one that ends a byte later is split and is not.
TEST(LoginDialogue, StreamStepHoldsAtMost1023Bytes) {
  // 1017 dots plus the 6 bytes of Login: end at byte 1023, so the prompt is found. With 1018 dots
  // they end at byte 1024, the prompt is split, and the result is 0.
  for (const auto& [padding, expected] : {std::pair{1017, 1}, std::pair{1018, 0}}) {
    platform::FakeClock clock;
    FakeNorvane norvane(&clock);
    norvane.DeliverStream(0, std::string(padding, '.') + "Login:");
    norvane.DeliverStream(10, "Password:");
    norvane.DeliverStream(20, "success");
    ScriptedReceiver telnet(clock);
    EXPECT_EQ(RunLoginDialogue(Raw(), kConnection, norvane, clock, telnet), expected) << padding;
  }
}

}  // namespace
}  // namespace orvi::connect
