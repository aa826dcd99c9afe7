/*
 * Checks the receiver that feeds a login dialogue from a Telnet session over the scripted
 * FakeNorvane library. Bytes queued with DeliverStream at clock times pass through the
 * TelnetLink's engine. Negotiation commands are answered with stream sends and stripped out, so
 * only text reaches the dialogue or ReceiveStep's buffer. Text that does not fit the caller's
 * buffer is kept by the receiver for the next step. A failing receive comes out as an empty step.
 */
#include "Service/connect/telnet_dialogue_receiver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Service/connect/login_dialogue.h"
#include "Service/telnet/telnet_engine.h"
#include "platform/clock.h"
#include "tests/support/fake_norvane.h"

namespace orvi::connect {
namespace {

using ::testing::ElementsAre;
using testing::FakeNorvane;

// The connection handle the receiver is built with; the first test checks that every send goes out
// on it.
constexpr int kConnection = 9;

// Renders each recorded stream send in printable form, with non-text bytes as hex escapes such as
// \xFF, so the sends can be matched as plain strings.
std::vector<std::string> Sent(const FakeNorvane& norvane) {
  std::vector<std::string> out;
  for (const auto& s : norvane.stream_sends) out.push_back(testing::Printable(s.bytes));
  return out;
}

// The server negotiates in the middle of its prompt; the dialogue sees the cleaned text and
// the negotiation is answered on the way, by the session's own Telnet state.
TEST(TelnetDialogueReceiver, DialogueSeesCleanedTextAndNegotiationIsAnswered) {
  platform::FakeClock clock;
  FakeNorvane norvane(&clock);
  norvane.DeliverStream(10, "\xFF\xFD\x18Log\xFF\xF1in:");  // DO TERMINAL-TYPE, NOP
  // Once the escape is undone, this is Pass, a single 255 byte, then word:. That does not match
  // the prompt, so the dialogue goes on to the next delivery.
  norvane.DeliverStream(20, "Pass\xFF\xFFword:");             // an escaped 255 is text
  norvane.DeliverStream(20, "Password:");
  norvane.DeliverStream(30, "Login successful");
  telnet::TelnetLink link;
  telnet::LineSettings line;
  TelnetDialogueReceiver receiver(norvane, kConnection, link, line);

  ConnectRecord record = ZeroConnectRecord();
  record.SetProtocolName("Telnet");
  record.SetLoginPrompt("Login:");
  record.SetLoginName("operator");
  record.SetPasswordPrompt("Password:");
  record.SetPassword("s3cret");
  EXPECT_EQ(RunLoginDialogue(record, kConnection, norvane, clock, receiver), 1);

  // The first send is the reply WILL TERMINAL-TYPE to the server's DO. Each credential goes out
  // ending in a carriage return.
  EXPECT_THAT(Sent(norvane), ElementsAre("\\xFF\\xFB\\x18", "operator\\x0D", "s3cret\\x0D"));
  for (const auto& s : norvane.stream_sends) EXPECT_EQ(s.handle, kConnection);
  // The engine records that the server sent DO for option 24, the option negotiated in the first
  // delivery.
  EXPECT_EQ(link.Engine().OptionState(24) & telnet::kServerSentDo, telnet::kServerSentDo);
}

TEST(TelnetDialogueReceiver, TextLongerThanTheCallersBufferComesInTheNextSteps) {
  FakeNorvane norvane;
  norvane.DeliverStream(0, "Login:");
  telnet::TelnetLink link;
  telnet::LineSettings line;
  TelnetDialogueReceiver receiver(norvane, kConnection, link, line);
  uint8_t buffer[4];
  ASSERT_EQ(receiver.ReceiveStep(buffer, sizeof buffer), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "Logi");
  // The remaining two bytes come from what the receiver kept, not from a second library read.
  ASSERT_EQ(receiver.ReceiveStep(buffer, sizeof buffer), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "n:");
  EXPECT_EQ(norvane.stream_receives, 1);
  EXPECT_EQ(receiver.ReceiveStep(buffer, sizeof buffer), 0u);
}

TEST(TelnetDialogueReceiver, ClosedConnectionIsAStepWithoutText) {
  FakeNorvane norvane;
  // Every stream receive with nothing queued now fails with -1, as a closed connection would.
  norvane.idle_stream_result = -1;
  telnet::TelnetLink link;
  telnet::LineSettings line;
  TelnetDialogueReceiver receiver(norvane, kConnection, link, line);
  uint8_t buffer[kDialogueReceiveSize];
  // The failure comes out as zero bytes rather than a negative count.
  EXPECT_EQ(receiver.ReceiveStep(buffer, sizeof buffer - 1), 0u);
}

}  // namespace
}  // namespace orvi::connect
