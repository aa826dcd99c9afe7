// The Telnet engine as tables of byte vectors: server bytes in; line data, answers and
// option tables out.

#include "Service/telnet/telnet_engine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/telnet/recorded_streams.h"
#include "tests/telnet/telnet_bytes.h"

namespace orvi::telnet::test {
namespace {

// What one Receive call produced: the line data, the bytes the engine queued to send back, and its
// result.
struct Decoded {
  Bytes line;
  Bytes sent;
  ReceiveResult result;
};

// Room for anything one of the table inputs can produce.
using LineBuffer = FixedByteBuffer<kTelnetOutputSize>;
using SendBuffer = FixedByteBuffer<4096>;

// Runs one Receive over the whole input with fresh output buffers. It neither checks the status
// nor loops, so any bytes the engine did not consume are simply dropped.
Decoded Feed(TelnetEngine& engine, LineSettings& line, const Bytes& in) {
  LineBuffer line_out;
  SendBuffer send_out;
  Decoded run;
  run.result = engine.Receive(in, line, line_out, send_out);
  run.line = ToBytes(line_out.Bytes());
  run.sent = ToBytes(send_out.Bytes());
  return run;
}

// An engine that has made the opening offers (their bytes are not part of a case's output).
TelnetEngine OfferedEngine() {
  TelnetEngine engine;
  SendBuffer offers;
  // The offers are nine three-byte commands, 27 bytes, as OpeningOffers lists them; they go to a
  // scratch buffer and are dropped.
  EXPECT_EQ(engine.SendOpeningOffers(offers), 27);
  return engine;
}

// Expected entries for one option: its state bits (W, D, SW, SD below) and the values PendingDo
// and PendingWill must return.
struct OptionExpect {
  uint8_t option;
  uint8_t state;
  uint8_t pending_do;
  uint8_t pending_will;
};

// offered chooses between an engine that has sent the opening offers and a fresh one. sent is the
// exact answer expected, and only the listed options are checked.
struct NegotiationCase {
  const char* name;
  bool offered;  // the opening offers went out first
  Bytes in;
  Bytes sent;
  std::vector<OptionExpect> options;
  bool com_port_agreed;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const NegotiationCase& c, std::ostream* os) { *os << c.name; }

// Short names for the option-state bits, combined with | in the tables below.
constexpr uint8_t W = kWeSentWill, D = kWeSentDo, SW = kServerSentWill, SD = kServerSentDo;

class NegotiationTest : public ::testing::TestWithParam<NegotiationCase> {};

// Each negotiation input must be consumed whole, give no line data and leave the parser back in
// kData, so no command is left half-read.
TEST_P(NegotiationTest, AnswersAndTables) {
  const NegotiationCase& c = GetParam();
  TelnetEngine engine = c.offered ? OfferedEngine() : TelnetEngine();
  LineSettings line;
  const Decoded run = Feed(engine, line, c.in);
  EXPECT_EQ(run.result.status, ReceiveStatus::kDone);
  EXPECT_EQ(run.result.consumed, c.in.size());
  EXPECT_EQ(Hex(run.sent), Hex(c.sent));
  EXPECT_TRUE(run.line.empty()) << Hex(run.line);
  for (const OptionExpect& o : c.options) {
    SCOPED_TRACE("option " + std::to_string(o.option));
    EXPECT_EQ(engine.OptionState(o.option), o.state);
    EXPECT_EQ(engine.PendingDo(o.option), o.pending_do);
    EXPECT_EQ(engine.PendingWill(o.option), o.pending_will);
  }
  EXPECT_EQ(engine.ComPortAgreed(), c.com_port_agreed);
  EXPECT_EQ(engine.Parser(), ParserState::kData);
}

// Reading a row: will_com_port_after_offer_is_silent starts from the offers (44 at W|D, both
// pending values 1). WILL 44 answers the pending DO, so pending_do drops to 0, SW is added,
// nothing is sent and the COM port counts as agreed. In wont_com_port_alone_not_agreed, WONT 44
// also clears pending_do but adds no bit, so agreement stays false.
INSTANTIATE_TEST_SUITE_P(
    Telnet, NegotiationTest,
    ::testing::Values(
        NegotiationCase{"offers_only", true, {}, {},
                        {{44, W | D, 1, 1}, {1, D, 1, 0}, {24, W, 0, 1}}, false},
        NegotiationCase{"will_com_port_after_offer_is_silent", true, Seq{IAC, WILL, 44}, {},
                        {{44, W | D | SW, 0, 1}}, true},
        NegotiationCase{"do_com_port_after_offer_is_silent", true, Seq{IAC, DO, 44}, {},
                        {{44, W | D | SD, 1, 0}}, true},
        NegotiationCase{"wont_com_port_then_do", true, Seq{IAC, WONT, 44, IAC, DO, 44}, {},
                        {{44, W | D | SD, 0, 0}}, true},
        NegotiationCase{"wont_com_port_alone_not_agreed", true, Seq{IAC, WONT, 44}, {},
                        {{44, W | D, 0, 1}}, false},
        NegotiationCase{"do_echo_refused", true, Seq{IAC, DO, 1}, Seq{IAC, WONT, 1},
                        {{1, D | SD, 1, 1}}, false},
        NegotiationCase{"will_echo_after_offer_is_silent", true, Seq{IAC, WILL, 1}, {},
                        {{1, D | SW, 0, 0}}, false},
        NegotiationCase{"will_unknown_refused_but_recorded", true, Seq{IAC, WILL, 5},
                        Seq{IAC, DONT, 5}, {{5, SW, 1, 0}}, false},
        NegotiationCase{"will_unknown_then_wont", true, Seq{IAC, WILL, 5, IAC, WONT, 5},
                        Seq{IAC, DONT, 5}, {{5, 0, 0, 0}}, false},
        NegotiationCase{"do_unknown_refused_but_recorded", false, Seq{IAC, DO, 7},
                        Seq{IAC, WONT, 7}, {{7, SD, 0, 1}}, false},
        NegotiationCase{"unoffered_accepts",
                        false,
                        Seq{IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 1, IAC, DO, 24, IAC, WILL, 3},
                        Seq{IAC, DO, 0, IAC, WILL, 0, IAC, DO, 1, IAC, WILL, 24, IAC, DO, 3},
                        {{0, W | D | SW | SD, 0, 0}, {1, D | SW, 0, 0}, {24, W | SD, 0, 0}},
                        false},
        NegotiationCase{"unoffered_will_com_port_refused_yet_agreed", false,
                        Seq{IAC, WILL, 44}, Seq{IAC, DONT, 44}, {{44, SW, 1, 0}}, true},
        NegotiationCase{"repeated_do_sga_answered_once", false,
                        Seq{IAC, DO, 3, IAC, DO, 3, IAC, DO, 3}, Seq{IAC, WILL, 3},
                        {{3, W | SD, 0, 0}}, false},
        NegotiationCase{"dont_and_wont_clear_without_answer", false,
                        Seq{IAC, DO, 0, IAC, WILL, 0, IAC, DONT, 0, IAC, WONT, 0},
                        Seq{IAC, WILL, 0, IAC, DO, 0}, {{0, W | D, 0, 0}}, false},
        NegotiationCase{"ser2net_opening_answers_need_no_reply", true,
                        Seq{IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 1, IAC, DONT, 1, IAC, DO, 0,
                            IAC, WILL, 0, IAC, DO, 44, IAC, DONT, 24, IAC, DONT, 32, IAC, DO, 3,
                            IAC, WONT, 44},
                        {},
                        {{44, W | D | SD, 0, 0}, {24, W, 0, 0}, {3, W | D | SW | SD, 0, 0}},
                        true}),
    [](const auto& info) { return std::string(info.param.name); });

// Offers go out in one fixed order, byte for byte as OpeningOffers lists them, and only once per
// engine.
TEST(TelnetOffers, FixedOrderOnceOnly) {
  TelnetEngine engine;
  SendBuffer send;
  EXPECT_EQ(engine.SendOpeningOffers(send), 27);
  EXPECT_EQ(Hex(send.Bytes()), Hex(OpeningOffers()));
  send.Clear();
  EXPECT_EQ(engine.SendOpeningOffers(send), 0);  // the guards hold the repeats back
  EXPECT_TRUE(send.Empty());
}

// After answering DO 24 and WILL 3 with WILL 24 and DO 3, the engine leaves those two offers out:
// 27 - 2 × 3 = 21 bytes, the rest in the usual order.
TEST(TelnetOffers, GuardKeepsOptionTheServerAlreadyTurnedOn) {
  TelnetEngine engine;
  LineSettings line;
  Feed(engine, line, Seq{IAC, DO, 24, IAC, WILL, 3});  // answered WILL 24, DO 3
  SendBuffer send;
  EXPECT_EQ(engine.SendOpeningOffers(send), 21);
  EXPECT_EQ(Hex(send.Bytes()), Hex(Seq{IAC, WILL, 32, IAC, WILL, 3, IAC, DO, 1, IAC, DO, 0,
                                       IAC, WILL, 0, IAC, DO, 44, IAC, WILL, 44}));
}

// 26 bytes is one short of the 27 the offers need. The call returns -1, writes none of them and
// records no state for option 24, so the offers go out whole or not at all.
TEST(TelnetOffers, TooSmallBufferRecordsNothing) {
  TelnetEngine engine;
  FixedByteBuffer<26> small;
  EXPECT_EQ(engine.SendOpeningOffers(small), -1);
  EXPECT_TRUE(small.Empty());
  EXPECT_EQ(engine.OptionState(24), 0);
  EXPECT_EQ(engine.PendingWill(24), 0);
}

struct DataCase {
  const char* name;
  Bytes in;
  Bytes line;
  Bytes sent;
};

void PrintTo(const DataCase& c, std::ostream* os) { *os << c.name; }

class DataTest : public ::testing::TestWithParam<DataCase> {};

// Starts from an engine that has made the offers, so sent holds only the answers to the input
// itself, and line_bytes must equal the line data's size.
TEST_P(DataTest, LineOutput) {
  const DataCase& c = GetParam();
  TelnetEngine engine = OfferedEngine();
  LineSettings line;
  const Decoded run = Feed(engine, line, c.in);
  EXPECT_EQ(Hex(run.line), Hex(c.line));
  EXPECT_EQ(run.result.line_bytes, c.line.size());
  EXPECT_EQ(Hex(run.sent), Hex(c.sent));
  EXPECT_EQ(engine.Parser(), ParserState::kData);
}

// IAC IAC yields one 255. IAC followed by NOP, GA or another byte with no meaning here yields
// nothing, and both bytes are dropped. CR passes unchanged whatever follows it. Embedded WILL 5
// and DO 7 are refused with DONT 5 and WONT 7 while the data around them still reaches the line.
INSTANTIATE_TEST_SUITE_P(
    Telnet, DataTest,
    ::testing::Values(
        DataCase{"plain", Seq{"hello"}, Seq{"hello"}, {}},
        DataCase{"iac_iac_is_one_255", Seq{'a', IAC, IAC, 'b'}, Seq{'a', IAC, 'b'}, {}},
        DataCase{"iac_nop_is_nothing", Seq{'a', IAC, NOP, 'b'}, Seq{"ab"}, {}},
        DataCase{"iac_ga_is_nothing", Seq{'a', IAC, GA, 'b'}, Seq{"ab"}, {}},
        DataCase{"iac_other_byte_dropped", Seq{'a', IAC, 'x', 'b'}, Seq{"ab"}, {}},
        DataCase{"cr_nul_unchanged", Seq{'a', 13, 0, 'b'}, Seq{'a', 13, 0, 'b'}, {}},
        DataCase{"cr_lf_unchanged", Seq{'a', 13, 10, 'b'}, Seq{'a', 13, 10, 'b'}, {}},
        DataCase{"all_bytes_but_iac", Seq{0, 1, 127, 128, 240, 250, 254}, Seq{0, 1, 127, 128,
                                                                              240, 250, 254},
                 {}},
        DataCase{"negotiation_inside_data", Seq{'a', IAC, WILL, 5, 'b', IAC, IAC, IAC, DO, 7},
                 Seq{'a', 'b', IAC}, Seq{IAC, DONT, 5, IAC, WONT, 7}},
        DataCase{"subnegotiation_inside_data", Seq{'a', IAC, SB, 44, 101, 0, 0, 37, 128, IAC,
                                                   SE, 'b'},
                 Seq{"ab"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// rate goes into the line settings before the run; reported and remote_modem_state are what the
// line settings must hold after it.
struct SubCase {
  const char* name;
  bool offered;
  uint32_t rate;
  Bytes in;
  Bytes line;
  Bytes sent;
  bool reported;
  uint8_t remote_modem_state;
};

void PrintTo(const SubCase& c, std::ostream* os) { *os << c.name; }

class SubnegotiationTest : public ::testing::TestWithParam<SubCase> {};

// rate is checked unchanged afterwards, so answering a speed request reads the rate without
// writing it.
TEST_P(SubnegotiationTest, Answers) {
  const SubCase& c = GetParam();
  TelnetEngine engine = c.offered ? OfferedEngine() : TelnetEngine();
  LineSettings line;
  line.rate = c.rate;
  const Decoded run = Feed(engine, line, c.in);
  EXPECT_EQ(Hex(run.sent), Hex(c.sent));
  EXPECT_EQ(Hex(run.line), Hex(c.line));
  EXPECT_EQ(line.remote_modem_state_reported, c.reported);
  EXPECT_EQ(line.remote_modem_state, c.remote_modem_state);
  EXPECT_EQ(line.rate, c.rate);
}

// The terminal-type answer: IS (0) followed by the text VT100.
const Seq kTtypeIsVt100{IAC, SB, 24, 0, 'V', 'T', '1', '0', '0', IAC, SE};

// Builds a terminal-speed IS answer around text such as "9600,9600"; the rows expect the rate in
// unsigned decimal, twice.
Seq SpeedIs(const char* text) { return Seq{IAC, SB, 32, 0} + Seq{text} + Seq{IAC, SE}; }

// A SEND (1) for terminal type or speed is answered only after the offers, even with extra bytes
// after the SEND. A modem-state report (107) keeps its first value byte, with IAC IAC counting as
// one 0xFF, and sets reported only after the offers and when a value is present. A subnegotiation
// cut short by another IAC command is handled as if it ended there, then that command runs.
INSTANTIATE_TEST_SUITE_P(
    Telnet, SubnegotiationTest,
    ::testing::Values(
        SubCase{"terminal_type", true, 0, Seq{IAC, SB, 24, 1, IAC, SE}, {}, kTtypeIsVt100,
                false, 0},
        SubCase{"terminal_type_without_will", false, 0, Seq{IAC, SB, 24, 1, IAC, SE}, {}, {},
                false, 0},
        SubCase{"terminal_type_is_not_send", true, 0, Seq{IAC, SB, 24, 0, IAC, SE}, {}, {},
                false, 0},
        SubCase{"terminal_speed_before_any_rate", true, 0, Seq{IAC, SB, 32, 1, IAC, SE}, {},
                SpeedIs("0,0"), false, 0},
        SubCase{"terminal_speed_9600", true, 9600, Seq{IAC, SB, 32, 1, IAC, SE}, {},
                SpeedIs("9600,9600"), false, 0},
        SubCase{"terminal_speed_top_rate_unsigned", true, 4294967295u,
                Seq{IAC, SB, 32, 1, IAC, SE}, {}, SpeedIs("4294967295,4294967295"), false, 0},
        SubCase{"longer_than_four_keeps_first_four", true, 0,
                Seq{IAC, SB, 24, 1, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', IAC, SE, 'z'},
                Seq{"z"}, kTtypeIsVt100, false, 0},
        SubCase{"long_modem_state_keeps_third_byte", true, 0,
                Seq{IAC, SB, 44, 107, 0xB0, 0x11, 0x22, 0x33, IAC, SE}, {}, {}, true, 0xB0},
        SubCase{"modem_state", true, 0, Seq{IAC, SB, 44, 107, 0x30, IAC, SE}, {}, {}, true,
                0x30},
        SubCase{"modem_state_255_doubled", true, 0, Seq{IAC, SB, 44, 107, IAC, IAC, IAC, SE},
                {}, {}, true, 0xFF},
        SubCase{"modem_state_without_will", false, 0, Seq{IAC, SB, 44, 107, 0x30, IAC, SE},
                {}, {}, false, 0},
        SubCase{"modem_state_without_value", true, 0, Seq{IAC, SB, 44, 107, IAC, SE}, {}, {},
                false, 0},
        SubCase{"server_acks_ignored", true, 0,
                Seq{IAC, SB, 44, 101, 0, 0, 37, 128, IAC, SE, IAC, SB, 44, 112, 1, IAC, SE}, {},
                {}, false, 0},
        SubCase{"empty_subnegotiation", true, 0, Seq{IAC, SB, IAC, SE, 'x'}, Seq{"x"}, {},
                false, 0},
        SubCase{"ended_by_nop", true, 0, Seq{IAC, SB, 24, 1, IAC, NOP, 'x'}, Seq{"x"},
                kTtypeIsVt100, false, 0},
        SubCase{"ended_by_will", true, 0, Seq{IAC, SB, 24, 1, IAC, WILL, 5, 'x'}, Seq{"x"},
                kTtypeIsVt100 + Seq{IAC, DONT, 5}, false, 0},
        SubCase{"ended_by_next_subnegotiation", true, 0,
                Seq{IAC, SB, 24, 1, IAC, SB, 32, 1, IAC, SE}, {},
                kTtypeIsVt100 + SpeedIs("0,0"), false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A terminal server that asks for the terminal type and speed, offers options this side
// refuses, reports its modem lines and sends data with every special case in it.
Bytes TerminalServerStream() {
  // One stream with requests answered and refused, both subnegotiation answers, a modem-state
  // report, CR NUL, CR LF, an escaped 255, NOP, a terminal-type request with extra and escaped
  // bytes, an unknown option 200 and a 0xFF modem-state report.
  return Seq{IAC, DO, 24, IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 32, IAC, WILL, 44, IAC, DO, 5} +
         Seq{IAC, SB, 24, 1, IAC, SE, IAC, SB, 32, 1, IAC, SE} + Seq{"Login: "} +
         Seq{IAC, SB, 44, 107, 0xB0, IAC, SE, 13, 0, 13, 10, IAC, IAC, IAC, NOP} +
         Seq{IAC, SB, 24, 1, 2, 3, 4, IAC, IAC, 5, IAC, SE, 'x', IAC, WILL, 200} +
         Seq{IAC, SB, 44, 107, IAC, IAC, IAC, SE, 'y'};
}

// tables holds three entries per option value, 768 in all: state, pending DO and pending WILL, in
// that order.
struct EngineSnapshot {
  Bytes line;
  Bytes sent;
  std::vector<uint8_t> tables;
  ParserState parser;
  uint8_t remote_modem_state;
  bool reported;
};

EngineSnapshot Snapshot(const TelnetEngine& engine, const LineSettings& line, Bytes out,
                        Bytes sent) {
  EngineSnapshot s{std::move(out), std::move(sent), {}, engine.Parser(),
                   line.remote_modem_state, line.remote_modem_state_reported};
  for (int o = 0; o < 256; ++o) {
    s.tables.push_back(engine.OptionState(static_cast<uint8_t>(o)));
    s.tables.push_back(engine.PendingDo(static_cast<uint8_t>(o)));
    s.tables.push_back(engine.PendingWill(static_cast<uint8_t>(o)));
  }
  return s;
}

// Feeds the stream in the given pieces through buffers of the given sizes, draining them
// whenever the engine says one is full.
template <size_t LineCap, size_t SendCap>
EngineSnapshot FeedInPieces(const Bytes& stream, const std::vector<size_t>& cuts) {
  // The rate is fixed at 38400 so a speed answer is the same in every run being compared.
  TelnetEngine engine = OfferedEngine();
  LineSettings line;
  line.rate = 38400;
  FixedByteBuffer<LineCap> line_out;
  FixedByteBuffer<SendCap> send_out;
  Bytes all_line, all_sent;
  size_t from = 0;
  // cuts are the end offsets of every piece but the last, in rising order; the stream's size
  // closes the last piece.
  std::vector<size_t> ends = cuts;
  ends.push_back(stream.size());
  for (size_t to : ends) {
    std::span<const uint8_t> piece(stream.data() + from, to - from);
    // Calls Receive on a piece until it reports kDone. Both buffers are emptied after every call,
    // so a kLineFull or kSendFull stop finds room on the next call, and the piece advances by what
    // was consumed.
    while (true) {
      const ReceiveResult r = engine.Receive(piece, line, line_out, send_out);
      EXPECT_LE(r.consumed, piece.size());
      piece = piece.subspan(r.consumed);
      const Bytes l = ToBytes(line_out.Bytes()), s = ToBytes(send_out.Bytes());
      all_line.insert(all_line.end(), l.begin(), l.end());
      all_sent.insert(all_sent.end(), s.begin(), s.end());
      line_out.Clear();
      send_out.Clear();
      if (r.status == ReceiveStatus::kDone) {
        // kDone must mean the whole piece was taken.
        EXPECT_TRUE(piece.empty());
        break;
      }
    }
    from = to;
  }
  return Snapshot(engine, line, all_line, all_sent);
}

// Two runs match when line data, answers, all option tables, the parser state and both modem-state
// fields agree.
void ExpectSame(const EngineSnapshot& a, const EngineSnapshot& b) {
  EXPECT_EQ(Hex(a.line), Hex(b.line));
  EXPECT_EQ(Hex(a.sent), Hex(b.sent));
  EXPECT_EQ(a.tables, b.tables);
  EXPECT_EQ(a.parser, b.parser);
  EXPECT_EQ(a.remote_modem_state, b.remote_modem_state);
  EXPECT_EQ(a.reported, b.reported);
}

class SplitTest : public ::testing::TestWithParam<const char*> {
 protected:
  Bytes Stream() const {
    // "ser2net" selects the recorded session kSer2netSession; any other name selects the
    // terminal-server stream.
    if (std::string(GetParam()) == "ser2net") {
      return Bytes(std::begin(kSer2netSession), std::end(kSer2netSession));
    }
    return TerminalServerStream();
  }
};

// Cuts the stream at each offset from 1 to size - 1, so every command and subnegotiation is split
// at every byte inside it. The first failing cut stops the loop to keep the output short.
TEST_P(SplitTest, EveryTwoWaySplitDecodesAsOne) {
  const Bytes stream = Stream();
  const EngineSnapshot whole = FeedInPieces<kTelnetOutputSize, 4096>(stream, {});
  ASSERT_FALSE(whole.line.empty());
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    ExpectSame(FeedInPieces<kTelnetOutputSize, 4096>(stream, {cut}), whole);
    if (HasFailure()) break;
  }
}

// One-byte pieces: the parser must carry every state across calls.
TEST_P(SplitTest, ByteAtATimeDecodesAsOne) {
  const Bytes stream = Stream();
  std::vector<size_t> cuts;
  for (size_t i = 1; i < stream.size(); ++i) cuts.push_back(i);
  ExpectSame(FeedInPieces<kTelnetOutputSize, 4096>(stream, cuts),
             FeedInPieces<kTelnetOutputSize, 4096>(stream, {}));
}

// A one-byte line buffer stops the engine after every data byte, and send buffers of kMaxReplySize
// or two more bytes stop it between answers. Either way the run must resume without losing or
// repeating anything.
TEST_P(SplitTest, SmallBuffersResumeWithoutLoss) {
  const Bytes stream = Stream();
  ExpectSame(FeedInPieces<1, kMaxReplySize>(stream, {}),
             FeedInPieces<kTelnetOutputSize, 4096>(stream, {}));
  ExpectSame(FeedInPieces<7, kMaxReplySize + 2>(stream, {}),
             FeedInPieces<kTelnetOutputSize, 4096>(stream, {}));
}

INSTANTIATE_TEST_SUITE_P(Recorded, SplitTest, ::testing::Values("ser2net", "terminal_server"));

TEST(TelnetRecorded, Ser2netSessionDecodes) {
  const Bytes stream(std::begin(kSer2netSession), std::end(kSer2netSession));
  const EngineSnapshot s = FeedInPieces<kTelnetOutputSize, 4096>(stream, {});
  // Expected line data: the prompt, CR NUL, "ok" CR LF, a 255 from an escaped IAC and four more
  // bytes, then every byte value once.
  Bytes expected = Seq{"login: "} + Seq{13, 0, 'o', 'k', 13, 10, IAC, 0, 1, 0xFE, 0xFD};
  for (int b = 0; b < 256; ++b) expected.push_back(static_cast<uint8_t>(b));
  EXPECT_EQ(Hex(s.line), Hex(expected));
  EXPECT_TRUE(s.sent.empty()) << Hex(s.sent);  // every answer was what the offers asked for
  EXPECT_TRUE(s.reported);
  EXPECT_EQ(s.remote_modem_state, 0);
}

// A two-byte send buffer cannot hold the three-byte DONT 5 answer. Receive stops after 'a', IAC
// and WILL (3 bytes), before the option byte, so option 5 has no state yet and the parser waits in
// kAfterWill for that byte.
TEST(TelnetBounds, FullSendBufferStopsBeforeTheOption) {
  TelnetEngine engine;
  LineSettings line;
  FixedByteBuffer<16> line_out;
  FixedByteBuffer<2> send_out;
  const Bytes in = Seq{'a', IAC, WILL, 5, 'b'};
  const ReceiveResult r = engine.Receive(in, line, line_out, send_out);
  EXPECT_EQ(r.status, ReceiveStatus::kSendFull);
  EXPECT_EQ(r.consumed, 3u);
  EXPECT_EQ(Hex(line_out.Bytes()), Hex(Seq{"a"}));
  EXPECT_EQ(engine.OptionState(5), 0);  // the option byte was not handled yet
  EXPECT_EQ(engine.Parser(), ParserState::kAfterWill);
}

// With room for two line bytes, 'a' and 'b' fill the buffer, and the first IAC is still consumed
// since alone it produces nothing: 3 bytes. The second IAC would add a 255, so it waits. Fed again
// from offset 3 into the emptied buffer, IAC 'c' gives 255 then 'c'.
TEST(TelnetBounds, FullLineBufferStopsBeforeTheByte) {
  TelnetEngine engine;
  LineSettings line;
  FixedByteBuffer<2> line_out;
  FixedByteBuffer<16> send_out;
  const Bytes in = Seq{'a', 'b', IAC, IAC, 'c'};
  ReceiveResult r = engine.Receive(in, line, line_out, send_out);
  EXPECT_EQ(r.status, ReceiveStatus::kLineFull);
  EXPECT_EQ(r.consumed, 3u);
  EXPECT_EQ(r.line_bytes, 2u);
  line_out.Clear();
  r = engine.Receive(std::span(in).subspan(3), line, line_out, send_out);
  EXPECT_EQ(r.status, ReceiveStatus::kDone);
  EXPECT_EQ(Hex(line_out.Bytes()), Hex(Seq{IAC, 'c'}));
}

}  // namespace
}  // namespace orvi::telnet::test
