// termios to line settings, and the requests each change of settings or modem lines sends.

#include "driver/orvidriver/port_settings.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <vector>

namespace orvi::driver {
namespace {

using Bytes = std::vector<uint8_t>;

// Of copies a batch's bytes into a vector so EXPECT_EQ can compare them and print them on failure.
Bytes Of(const RequestBatch& b) { return Bytes(b.bytes().begin(), b.bytes().end()); }

// The rate is given apart from cflag, so rates with no B constant, such as 250000, can be tested.
// The expected format triple is data bits, stop code and parity code; 5N2 gives {5, 1, 0}.
struct TermiosCase {
  const char* what;
  uint32_t cflag;
  uint32_t rate;
  FormatOverride override_format;
  SerialSettings expected;
};

TEST(SettingsFromTermios, ReadsRateSizeParityAndStopBits) {
  // Going by the rows, the parity codes are 0 none, 1 odd, 2 even, 3 mark and 4 space. CMSPAR
  // without PARENB still counts as no parity.
  const TermiosCase cases[] = {
      {"8N1", CS8 | CREAD, 9600, {}, {9600, {8, 0, 0}}},
      {"7E1", CS7 | PARENB, 19200, {}, {19200, {7, 0, 2}}},
      {"7O1", CS7 | PARENB | PARODD, 300, {}, {300, {7, 0, 1}}},
      {"8M1", CS8 | PARENB | PARODD | CMSPAR, 1200, {}, {1200, {8, 0, 3}}},
      {"8S1", CS8 | PARENB | CMSPAR, 1200, {}, {1200, {8, 0, 4}}},
      {"5N2", CS5 | CSTOPB, 50, {}, {50, {5, 1, 0}}},
      {"6N1", CS6, 110, {}, {110, {6, 0, 0}}},
      {"mark/space bit alone is no parity", CS8 | CMSPAR | PARODD, 9600, {}, {9600, {8, 0, 0}}},
      {"rate without a B constant", CS8, 250000, {}, {250000, {8, 0, 0}}},
      {"override replaces size and parity only", CS8 | CSTOPB, 4800, {true, 7, 1},
       {4800, {7, 1, 1}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SettingsFromTermios(c.cflag, c.rate, c.override_format), c.expected) << c.what;
  }
}

// Each of the 4 × 5 sizes and parities is written over a CS8 | PARENB start and then read back.
// The clock, hang-up and stop bits held in "other" must come through unchanged.
TEST(FormatCflag, EveryFormatSurvivesTheRoundTripAndOtherBitsStay) {
  const uint32_t other = CREAD | CLOCAL | CSTOPB | HUPCL;
  for (uint8_t bits = 5; bits <= 8; ++bits) {
    for (uint8_t parity = 0; parity <= 4; ++parity) {
      const uint32_t cflag = ApplyFormatToCflag(CS8 | PARENB | other, bits, parity);
      const FormatOverride back = FormatFromCflag(cflag);
      EXPECT_TRUE(back.set);
      EXPECT_EQ(back.data_bits, bits);
      EXPECT_EQ(back.parity, parity);
      EXPECT_EQ(cflag & other, other);
    }
  }
}

// 9600 is 0x2580, so it goes little-endian as 0x80 0x25 0x00 0x00. The lines are raised last, and
// state records them as up.
TEST(OpenRequests, OpenThenSettingsThenDtrAndRtsRaised) {
  LineState state;
  const RequestBatch b = OpenRequests("COM5", {9600, {8, 0, 0}}, state);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(Of(b), (Bytes{0x01, 'C', 'O', 'M', '5', 0x00,  // ReqOpenPort
                          0x02, 0x80, 0x25, 0x00, 0x00,    // 9600
                          0x03, 8, 0, 0,                   // 8N1
                          0x04, 0x05}));                   // DTR on, RTS on
  EXPECT_TRUE(state.lines.dtr);
  EXPECT_TRUE(state.lines.rts);
}

// With a rate of 0 there is no rate request and no DTR or RTS request. Only the open and the
// format go out, and state keeps both lines down.
TEST(OpenRequests, RateZeroSendsNoRateAndLeavesTheLinesDown) {
  LineState state;
  const RequestBatch b = OpenRequests("COM12", {0, {7, 1, 2}}, state);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(Of(b), (Bytes{0x01, 'C', 'O', 'M', '1', '2', 0x00, 0x03, 7, 1, 2}));
  EXPECT_FALSE(state.lines.dtr);
  EXPECT_FALSE(state.lines.rts);
}

// An overlong name and an empty name each make the whole batch not ok.
TEST(OpenRequests, NameTheServiceCannotTakeFailsTheBatch) {
  LineState state;
  EXPECT_FALSE(OpenRequests("COM1234567", {9600, {8, 0, 0}}, state).ok());
  EXPECT_FALSE(OpenRequests("", {9600, {8, 0, 0}}, state).ok());
}

// A session's settings over time: each step is what termios now says and the requests due.
struct Step {
  SerialSettings now;
  Bytes expected;
};

struct Sequence {
  const char* what;
  std::vector<Step> steps;
};

// Each sequence starts from the state OpenRequests leaves at 9600 8N1. 19200 is 0x4B00 (00 4B 00
// 00), 115200 is 0x1C200 (00 C2 01 00) and 38400 is 0x9600 (00 96 00 00). Leaving rate 0 for a new
// rate sends the rate before raising the lines.
TEST(SettingsRequests, SendsOnlyWhatChanged) {
  const Sequence sequences[] = {
      {"unchanged settings send nothing", {{{9600, {8, 0, 0}}, {}}}},
      {"a new rate", {{{19200, {8, 0, 0}}, {0x02, 0x00, 0x4B, 0x00, 0x00}}}},
      {"rate and stop bits",
       {{{115200, {8, 1, 0}}, {0x02, 0x00, 0xC2, 0x01, 0x00, 0x03, 8, 1, 0}}}},
      {"format only", {{{9600, {7, 0, 1}}, {0x03, 7, 0, 1}}}},
      {"a second identical change sends nothing",
       {{{19200, {8, 0, 0}}, {0x02, 0x00, 0x4B, 0x00, 0x00}}, {{19200, {8, 0, 0}}, {}}}},
      {"rate 0 drops DTR and RTS and sends no rate; the old rate back raises them",
       {{{0, {8, 0, 0}}, {0x74, 0x75}}, {{0, {8, 0, 0}}, {}}, {{9600, {8, 0, 0}}, {0x04, 0x05}}}},
      {"rate 0, then a new rate: the rate before the lines",
       {{{0, {8, 0, 0}}, {0x74, 0x75}},
        {{38400, {8, 0, 0}}, {0x02, 0x00, 0x96, 0x00, 0x00, 0x04, 0x05}}}},
      {"a format change while at rate 0 is still sent",
       {{{0, {8, 0, 0}}, {0x74, 0x75}}, {{0, {7, 0, 2}}, {0x03, 7, 0, 2}}}},
  };
  // Each sequence gets a fresh LineState, so one sequence's lines and rate never leak into the
  // next.
  for (const auto& seq : sequences) {
    LineState state;
    ASSERT_TRUE(OpenRequests("COM5", {9600, {8, 0, 0}}, state).ok());
    for (size_t i = 0; i < seq.steps.size(); ++i) {
      const RequestBatch b = SettingsRequests(seq.steps[i].now, state);
      EXPECT_TRUE(b.ok());
      EXPECT_EQ(Of(b), seq.steps[i].expected) << seq.what << ", step " << i;
    }
  }
}

// After an open both lines are up, so only lowering sends anything: 0x74 for DTR and 0x75 for RTS.
// The tail of the test lowers both and then raises them with 0x04 0x05.
TEST(ModemLineRequests, DtrIsAandBRtsIsCandD) {
  struct Case {
    const char* what;
    ModemLines wanted;
    Bytes expected;
  };
  const Case cases[] = {
      {"no change", {true, true}, {}},
      {"DTR off", {false, true}, {0x74}},
      {"RTS off", {true, false}, {0x75}},
      {"both off", {false, false}, {0x74, 0x75}},
  };
  for (const auto& c : cases) {
    LineState state;
    ASSERT_TRUE(OpenRequests("COM5", {9600, {8, 0, 0}}, state).ok());
    EXPECT_EQ(Of(ModemLineRequests(c.wanted, state)), c.expected) << c.what;
    EXPECT_EQ(state.lines, c.wanted) << c.what;
  }
  LineState state;
  ASSERT_TRUE(OpenRequests("COM5", {9600, {8, 0, 0}}, state).ok());
  ModemLineRequests({false, false}, state);
  EXPECT_EQ(Of(ModemLineRequests({true, true}, state)), (Bytes{0x04, 0x05}));
}

// A batch filled to exactly kMaxRequestBatch is accepted. One more code is refused, the batch
// turns not ok, and its size stays at the limit.
TEST(RequestBatch, RefusesWhatDoesNotFit) {
  RequestBatch b;
  const Bytes big(kMaxRequestBatch, 0x07);
  EXPECT_TRUE(b.Append(big));
  EXPECT_FALSE(b.AppendCode(0x06));
  EXPECT_FALSE(b.ok());
  EXPECT_EQ(b.size(), kMaxRequestBatch);
}

}  // namespace
}  // namespace orvi::driver
