// The relay loop over a scripted network library: establishment, transmit accounting, the
// receive paths, modem lines, failures and the ways a session ends.

#include <gtest/gtest.h>

#include "Service/session/session_texts.h"
#include "Service/telnet/telnet_codes.h"
#include "tests/session/session_fixture.h"

namespace orvi::testing {
namespace {

using ::testing::ElementsAre;

// Telnet command bytes as the standard defines them. IAC (255) starts every command, and doubling
// it carries a data byte of 255.
constexpr int IAC = 255, SB = 250, SE = 240, WILL = 251, DO = 253;

// These are the offers every Telnet connect writes first, compared byte for byte. Option 44 is
// offered both as WILL and DO, and kServerAgreesComPort answers that pair.
const std::string kOpeningOffers =
    Bytes({IAC, WILL, 24, IAC, WILL, 32, IAC, DO, 3, IAC, WILL, 3, IAC, DO, 1, IAC, DO, 0,
           IAC, WILL, 0, IAC, DO, 44, IAC, WILL, 44});
// The server's acceptance of the COM port option in both directions.
const std::string kServerAgreesComPort = Bytes({IAC, WILL, 44, IAC, DO, 44});

// Builds a server subnegotiation on option 44 with subcommand 107 and one state byte. The callers
// here pass states below 255, so no byte needs doubling.
std::string NotifyModemState(int state) { return Bytes({IAC, SB, 44, 107, state, IAC, SE}); }

// Widens int literals to a byte vector. Each value is narrowed to uint8_t, so only 0 to 255 keep
// their value.
std::vector<uint8_t> Chunk(std::initializer_list<int> bytes) {
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// ---------------------------------------------------------------- establishment

TEST_F(SessionTest, TelnetEstablishSendsOffersThenStoredSettingsOnceAgreed) {
  mappings.records["COM5"] = Mapping({"IP", "Telnet", "2001", "1", "????????", "????????",
                                      "????????", "????????", "1", "srv", "L1", "L1"});
  // The scripted open hands back kHandle. The server's agreement is queued before the request, so
  // the single pass below both connects and sees the agreement.
  net.stream_open_results.push_back(kHandle);
  net.DeliverStream(2000, kServerAgreesComPort);
  // One chunk: the open, then 9600 bit/s and 7 data bits, two stop bits, even parity.
  std::vector<uint8_t> chunk = OpenRequest("COM5");
  // The rate sits little-endian in 0x80 0x25 0x00 0x00 (0x2580 = 9600) and goes out big-endian as
  // 0 0 0x25 0x80. Data bits 7 pass unchanged, stop code 1 becomes subcommand 4 value 2, and
  // parity code 2 becomes subcommand 3 value 3.
  for (int b : {0x02, 0x80, 0x25, 0x00, 0x00, 0x03, 7, 1, 2}) chunk.push_back(static_cast<uint8_t>(b));
  pipes.SendRequest(chunk);

  ASSERT_TRUE(Pass());

  EXPECT_EQ(clock.TotalSlept(), 2000u);  // the wait before every Telnet or Raw connect
  ASSERT_EQ(net.opened.size(), 1u);
  EXPECT_EQ(net.opened[0].call, "OpenStream");
  // Offers at connect; the settings only once the server agreed, in one establishing batch.
  const std::string settings =
      Bytes({IAC, SB, 44, 1, 0, 0, 0x25, 0x80, IAC, SE, IAC, SB, 44, 2, 7, IAC, SE,
             IAC, SB, 44, 3, 3, IAC, SE, IAC, SB, 44, 4, 2, IAC, SE,
             IAC, SB, 44, 11, 255, 255, IAC, SE});
  // Wire() accumulates every stream send. Equality therefore proves nothing else went out between
  // the offers and the settings.
  EXPECT_EQ(Wire(), kOpeningOffers + settings);
  // Status is reported twice: once by the connect before Connected, and once by the pass's status
  // step after it.
  EXPECT_THAT(TakeReplies(), ElementsAre("ModemStatus:30", "Connected", "ModemStatus:30"));

  // Later passes repeat neither the offers nor the settings.
  ASSERT_TRUE(Pass());
  // Comparing the whole accumulated wire again shows the second pass added no bytes at all.
  EXPECT_EQ(Wire(), kOpeningOffers + settings);
}

TEST_F(SessionTest, PortUsingLineDefaultsSendsNoneOfTheDriversSettings) {
  // The port key makes the session skip the rate, data bit, parity and stop subcommands, both at
  // establishment and for a later request. The request's rate is still recorded.
  PortKey("COM5", 0, 1);
  mappings.records["COM5"] = Mapping({"IP", "Telnet", "2001", "1", "????????", "????????",
                                      "????????", "????????", "1", "srv", "L1", "L1"});
  net.stream_open_results.push_back(kHandle);
  net.DeliverStream(2000, kServerAgreesComPort);
  std::vector<uint8_t> chunk = OpenRequest("COM5");
  for (int b : {0x02, 0x80, 0x25, 0x00, 0x00, 0x03, 7, 1, 2}) chunk.push_back(static_cast<uint8_t>(b));
  pipes.SendRequest(chunk);
  ASSERT_TRUE(Pass());
  // 0x00 0x4B 0x00 0x00 is little-endian 0x4B00 = 19200. That is the rate asserted below, although
  // nothing about it reaches the wire.
  pipes.SendRequest(Chunk({0x02, 0x00, 0x4B, 0x00, 0x00, 0x03, 8, 0, 0}));
  ASSERT_TRUE(Pass());
  // Of the settings batch, only subcommand 11 follows the offers.
  EXPECT_EQ(Wire(), kOpeningOffers + Bytes({IAC, SB, 44, 11, 255, 255, IAC, SE}));
  EXPECT_EQ(session->line_settings.rate, 19200u);
}

TEST_F(SessionTest, QenSessionAnswersConnectedAtOnceAndAppliesLaterSettings) {
  OpenMapped("QEN", "599");
  // A QEN open has no 2000 ms wait, unlike the Telnet and Raw connects.
  EXPECT_EQ(clock.TotalSlept(), 0u);
  // RepConnected during the open; the status step then reports CTS from the connect.
  EXPECT_THAT(TakeReplies(), ElementsAre("Connected", "ModemStatus:30"));
  // 0x00 0x96 0x00 0x00 is little-endian 0x9600 = 38400.
  pipes.SendRequest(Chunk({0x02, 0x00, 0x96, 0x00, 0x00, 0x03, 8, 0, 1}));  // 38400; 8 bits, 1 stop, odd
  ASSERT_TRUE(Pass());
  // Both format calls must appear, one from establishment and one from the later request. They
  // differ only in the last argument.
  EXPECT_THAT(net.calls, ::testing::Contains("SetQenLineFormat 7 3 3 0"));
  EXPECT_THAT(net.calls, ::testing::Contains("SetQenLineFormat 7 3 3 11"));
}

// ---------------------------------------------------------------- transmit accounting

TEST_F(SessionTest, TelnetPartialSendsLoseNoByteAndCountApplicationBytes) {
  OpenMapped("Telnet");
  TakeReplies();
  const size_t offers = net.stream_sends.size();
  std::string app;
  // Every third byte (i = 0, 3, ..., 198) is 255. So 67 of the 200 bytes double, and the escaped
  // stream is 267 bytes long.
  for (int i = 0; i < 200; ++i) app.push_back(static_cast<char>(i % 3 == 0 ? 255 : i));
  pipes.SendData(app);
  // The connection takes 10 bytes (ending inside a doubled 255), then nothing, then 7, then
  // everything offered.
  const std::vector<int> results = {10, 0, 7};
  // One scripted result per send, in order. Once they run out, each later send is taken whole,
  // which is how the rebuild below treats it.
  net.stream_send_results = {results.begin(), results.end()};
  // Passes repeat until the data pipe drains, capped at ten so a stuck session fails rather than
  // loops.
  for (int i = 0; i < 10 && !pipes.data_in.empty(); ++i) ASSERT_TRUE(Pass());
  ASSERT_TRUE(Pass());  // anything still queued in the link goes out

  std::string escaped;
  for (char c : app) {
    escaped.push_back(c);
    if (static_cast<uint8_t>(c) == 255) escaped.push_back(c);
  }
  // The wire as the server got it: of each send, the part the connection took.
  std::string wire;
  // Sends before index offers are the opening offers, so the rebuild skips them.
  for (size_t i = offers; i < net.stream_sends.size(); ++i) {
    const std::string& bytes = net.stream_sends[i].bytes;
    const size_t k = i - offers;
    // The k-th send after the offers keeps only its scripted prefix, and a result of 0 adds
    // nothing. For the concatenation to equal the escaped stream, refused bytes must reappear at
    // the head of a later send, with no byte lost or repeated.
    wire += k < results.size() ? bytes.substr(0, static_cast<size_t>(results[k])) : bytes;
  }
  EXPECT_EQ(wire, escaped);
  EXPECT_TRUE(pipes.data_in.empty());
  uint32_t counted = 0;
  for (const channel::Reply& r : ParseReplies(pipes.control_out)) {
    if (r.kind == channel::ReplyKind::kSent) {
      EXPECT_GT(r.count, 0u);
      counted += r.count;
    }
  }
  // Sent replies count application bytes: they sum to 200, not the 267 escaped bytes on the wire.
  // No Sent reply may report zero.
  EXPECT_EQ(counted, app.size());
}

TEST_F(SessionTest, TelnetSendThatTakesNothingLeavesTheBytesInThePipe) {
  OpenMapped("Telnet");
  TakeReplies();
  pipes.SendData("abc");
  // A single 0 result. The second pass has no script left, so the connection takes all three bytes
  // and only then is Sent:3 reported.
  net.stream_send_results = {0};
  ASSERT_TRUE(Pass());
  EXPECT_EQ(pipes.data_in, "abc");
  EXPECT_THAT(TakeReplies(), ::testing::Not(::testing::Contains("Sent:3")));
  ASSERT_TRUE(Pass());
  EXPECT_TRUE(pipes.data_in.empty());
  EXPECT_THAT(TakeReplies(), ::testing::Contains("Sent:3"));
}

// One transmit pass over ten queued bytes. left_in_pipe is ten minus the positive results, e.g. 10
// - 4 - 3 = 3, and each positive result brings one Sent reply in order.
struct PlainSendCase {
  const char* name;
  const char* protocol;
  std::vector<int> send_results;  // for the first pass
  std::vector<std::string> sent_replies;
  size_t left_in_pipe;
};

// Lets gtest print the case by name when an expectation fails.
void PrintTo(const PlainSendCase& c, std::ostream* os) { *os << c.name; }

class PlainTransmitTest : public SessionTest,
                          public ::testing::WithParamInterface<PlainSendCase> {};

TEST_P(PlainTransmitTest, RemovesOnlyWhatTheLineAccepted) {
  const PlainSendCase& c = GetParam();
  // A QEN session opens on port 599 and draws its results from the QEN send script, not the stream
  // one.
  const bool qen = std::string_view(c.protocol) == "QEN";
  OpenMapped(c.protocol, qen ? "599" : "2001");
  TakeReplies();
  pipes.SendData(std::string(10, 'x'));
  (qen ? net.qen_send_results : net.stream_send_results) =
      std::deque<int>(c.send_results.begin(), c.send_results.end());
  ASSERT_TRUE(Pass());
  std::vector<std::string> counts;
  for (const std::string& w : TakeReplies()) {
    // rfind at position 0 is a prefix test, so only Sent replies are kept.
    if (w.rfind("Sent:", 0) == 0) counts.push_back(w);
  }
  EXPECT_EQ(counts, c.sent_replies);
  EXPECT_EQ(pipes.data_in.size(), c.left_in_pipe);
}

// Each instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(
    Sends, PlainTransmitTest,
    ::testing::Values(PlainSendCase{"RawAllAtOnce", "Raw", {10}, {"Sent:10"}, 0},
                      PlainSendCase{"RawInTwoParts", "Raw", {4, 3}, {"Sent:4", "Sent:3"}, 3},
                      PlainSendCase{"RawPartThenNothing", "Raw", {4, 0}, {"Sent:4"}, 6},
                      PlainSendCase{"RawNothing", "Raw", {0}, {}, 10},
                      PlainSendCase{"QenInTwoParts", "QEN", {6, 4}, {"Sent:6", "Sent:4"}, 0},
                      PlainSendCase{"QenNothing", "QEN", {0}, {}, 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, DataWrittenBeforeTheOpenWaitsForTheConnection) {
  // Data written before any open stays in the pipe through a pass. After the Raw connect it leaves
  // as the first send, since Raw makes no offers.
  pipes.SendData("early");
  mappings.records["COM5"] = Mapping({"IP", "Raw", "2001", "1", "?", "?", "?", "?", "1", "srv",
                                      "L1", "L1"});
  ASSERT_TRUE(Pass());
  EXPECT_EQ(pipes.data_in, "early");
  net.stream_open_results.push_back(kHandle);
  pipes.SendRequest(OpenRequest("COM5"));
  ASSERT_TRUE(Pass());
  ASSERT_EQ(net.stream_sends.size(), 1u);
  EXPECT_EQ(net.stream_sends[0].bytes, "early");
}

// ---------------------------------------------------------------- QEN receive events

TEST_F(SessionTest, QenFlowOffHoldsDataInThePipeUntilFlowOn) {
  OpenMapped("QEN", "599");
  TakeReplies();
  // Flow off clears 0x10 from the connect's 0x30, giving 0x20, reported once by the event and once
  // by the status step.
  net.DeliverQenEvent(0, kQenFlowOff);
  ASSERT_TRUE(Pass());
  // The flow event reports at once, the status step once more.
  EXPECT_THAT(TakeReplies(), ElementsAre("ModemStatus:20", "ModemStatus:20"));

  pipes.SendData("held");
  ASSERT_TRUE(Pass());
  ASSERT_TRUE(Pass());
  // Two passes with flow off make no QEN send, and the four bytes stay queued.
  EXPECT_TRUE(net.qen_sends.empty());
  EXPECT_EQ(pipes.data_in, "held");

  net.DeliverQenEvent(0, kQenFlowOn);
  ASSERT_TRUE(Pass());  // the event comes in after this pass's transmit step
  EXPECT_THAT(TakeReplies(), ElementsAre("ModemStatus:30", "ModemStatus:30"));
  // This pass transmits the held bytes in one QEN send, answered by Sent:4.
  ASSERT_TRUE(Pass());
  ASSERT_EQ(net.qen_sends.size(), 1u);
  EXPECT_EQ(net.qen_sends[0].bytes, "held");
  EXPECT_THAT(TakeReplies(), ElementsAre("Sent:4"));
}

TEST_F(SessionTest, QenModemStatusEventTogglesTheChangedLines) {
  OpenMapped("QEN", "599");
  TakeReplies();
  // Changed lines are toggled, not set. 0x30 XOR 0xC0 (DCD and RI) gives 0xF0, then XOR 0x50 (CTS
  // and RI) gives 0xA0, each with a single reply.
  net.DeliverQenEvent(0, kQenModemStatusChange, kQenStatusDcdChanged | kQenStatusRiChanged);
  ASSERT_TRUE(Pass());
  EXPECT_THAT(TakeReplies(), ElementsAre("ModemStatus:F0"));
  net.DeliverQenEvent(0, kQenModemStatusChange, kQenStatusCtsChanged | kQenStatusRiChanged);
  ASSERT_TRUE(Pass());
  EXPECT_THAT(TakeReplies(), ElementsAre("ModemStatus:A0"));
}

TEST_F(SessionTest, QenDataGoesToTheDriverUnchanged) {
  OpenMapped("QEN", "599");
  // Zero, CR LF and 255 pass as they are: QEN data gets no Telnet unescaping.
  net.DeliverQenBytes(0, Bytes({0, 13, 10, 255, 'a'}));
  ASSERT_TRUE(Pass());
  EXPECT_EQ(pipes.data_out, Bytes({0, 13, 10, 255, 'a'}));
}

struct QenErrorCase {
  // A QEN receive result and the reason words its message must contain.
  int result;
  const char* reason;
};

void PrintTo(const QenErrorCase& c, std::ostream* os) { *os << c.result << ' ' << c.reason; }

// The reason without its spaces.
std::string QenErrorName(const ::testing::TestParamInfo<QenErrorCase>& info) {
  // gtest allows no spaces in parameter names, so "Bad Packet" becomes "BadPacket".
  std::string name;
  for (const char* p = info.param.reason; *p != '\0'; ++p) {
    if (*p != ' ') name += *p;
  }
  return name;
}

class QenReceiveErrorTest : public SessionTest,
                            public ::testing::WithParamInterface<QenErrorCase> {};

TEST_P(QenReceiveErrorTest, ReportsTheReasonAndStops) {
  OpenMapped("QEN", "599");
  TakeReplies();
  // The negative result arrives as a QEN event on the receive path.
  net.DeliverQenEvent(0, GetParam().result);
  ASSERT_TRUE(Pass());
  const std::string text = session::ReceiveErrorText("COM5", GetParam().reason);
  ASSERT_EQ(reporter.messages.size(), 1u);
  // The same text goes both to a message with this caption and to reporter.errors.
  EXPECT_EQ(reporter.messages[0].caption, "ORVI2000Service");
  EXPECT_EQ(reporter.messages[0].text, text);
  EXPECT_THAT(reporter.errors, ElementsAre(text));
  EXPECT_THAT(TakeReplies(), ElementsAre("Stop"));
  // The receive path has stopped: nothing more is asked of the line.
  const int receives = net.qen_receives;
  ASSERT_TRUE(Pass());
  EXPECT_EQ(net.qen_receives, receives);
}

INSTANTIATE_TEST_SUITE_P(Events, QenReceiveErrorTest,
                         ::testing::Values(QenErrorCase{-12, "Bad Packet"},
                                           QenErrorCase{-11, "Abnormal Termination"},
                                           QenErrorCase{-10, "Idle Time Out"},
                                           QenErrorCase{-9, "Supervisor Disconnect"},
                                           QenErrorCase{-8, "Normal Termination"},
                                           QenErrorCase{-1, "Network Failure"}),
                         QenErrorName);

TEST_F(SessionTest, QenResultsWithoutMeaningDoNothing) {
  OpenMapped("QEN", "599");
  TakeReplies();
  // None of these five results may produce a message or a reply. Six passes are enough to consume
  // every queued event.
  for (int r : {-2, -7, -13, -22, -26}) net.DeliverQenEvent(0, r);
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(Pass());
  EXPECT_TRUE(reporter.messages.empty());
  EXPECT_TRUE(TakeReplies().empty());
}

// ---------------------------------------------------------------- Telnet and Raw receive

TEST_F(SessionTest, TelnetLineDataIsCleanedAndModemStatusReportedEachPass) {
  OpenMapped("Telnet");
  TakeReplies();
  // IAC IAC collapses to one 255 and IAC 241 (the Telnet NOP) is dropped. CR NUL is passed through
  // as it is.
  net.DeliverStream(0, Bytes({'a', IAC, IAC, 13, 0, IAC, 241, 13, 10}));
  ASSERT_TRUE(Pass());
  EXPECT_EQ(pipes.data_out, Bytes({'a', 255, 13, 0, 13, 10}));
  ASSERT_TRUE(Pass());
  // The two passes each report the unchanged 0x30 once.
  EXPECT_THAT(TakeReplies(), ElementsAre("ModemStatus:30", "ModemStatus:30"));
}

TEST_F(SessionTest, NotifyModemStateSetsTheLinesToTheReportedStates) {
  OpenMapped("Telnet");
  net.DeliverStream(2000, kServerAgreesComPort);
  ASSERT_TRUE(Pass());
  TakeReplies();
  // DCD, DSR and CTS on, reported twice: a repeated report changes nothing.
  net.DeliverStream(2000, NotifyModemState(0xB0));
  ASSERT_TRUE(Pass());
  // The reported state is stored as sent, and repeating it leaves it alone.
  EXPECT_EQ(session->modem_status, 0xB0);
  net.DeliverStream(2000, NotifyModemState(0xB0));
  ASSERT_TRUE(Pass());
  EXPECT_EQ(session->modem_status, 0xB0);
  // CTS off (with its delta bit): CTS stays off on later passes without reports.
  net.DeliverStream(2000, NotifyModemState(0xA1));
  ASSERT_TRUE(Pass());
  ASSERT_TRUE(Pass());
  // The 0x01 delta bit of 0xA1 is not kept, so the stored state is 0xA0.
  EXPECT_EQ(session->modem_status, 0xA0);
  // Each pass reports the lines as they stand, then the status step any change.
  EXPECT_THAT(TakeReplies(), ElementsAre("ModemStatus:30", "ModemStatus:B0", "ModemStatus:B0",
                                         "ModemStatus:B0", "ModemStatus:A0", "ModemStatus:A0"));
}

TEST_F(SessionTest, RawDataAndCtsReachTheDriver) {
  OpenMapped("Raw");
  TakeReplies();
  // Raw data reaches the driver unchanged, 255 and 0 included.
  net.DeliverStream(0, Bytes({255, 0, 'z'}));
  ASSERT_TRUE(Pass());
  EXPECT_EQ(pipes.data_out, Bytes({255, 0, 'z'}));
  EXPECT_THAT(TakeReplies(), ElementsAre("ModemStatus:30"));
}

// A full receive says the line has more: its bytes may wait in the channel for the next
// receive's, never past the first pass that brings none, and replies never overtake them.
TEST_F(SessionTest, LineBytesHeldForTheNextReceiveLeaveWithItOrAfterAnEmptyPass) {
  // hold_room lets the fake channel keep written bytes in pipes.held rather than data_out.
  pipes.hold_room = 3072;
  OpenMapped("Raw");
  TakeReplies();
  // Exactly kReceiveSize bytes make a full receive, which marks that the line may have more.
  const std::string full(session::kReceiveSize, 'f');
  net.DeliverStream(0, full);
  net.DeliverStream(0, "tail");
  ASSERT_TRUE(Pass());
  EXPECT_EQ(pipes.data_out, "");
  EXPECT_EQ(pipes.held, full);
  EXPECT_EQ(session->bytes_from_line, 0u);  // counted once written
  ASSERT_TRUE(Pass());  // a short receive: it goes out behind the held ones
  EXPECT_EQ(pipes.data_out, full + "tail");
  // The count is kReceiveSize plus the four bytes of "tail".
  EXPECT_EQ(session->bytes_from_line, full.size() + 4);

  net.DeliverStream(0, full);
  ASSERT_TRUE(Pass());
  EXPECT_EQ(pipes.held, full);
  ASSERT_TRUE(Pass());  // nothing more came
  EXPECT_EQ(pipes.data_out, full + "tail" + full);

  // A stop after held bytes: the driver has them on DataRead before RepStop.
  net.DeliverStream(0, full);
  ASSERT_TRUE(Pass());
  TakeReplies();
  stop.Set();
  // A stop makes Pass return false, and the held bytes reach data_out before the Stop reply.
  EXPECT_FALSE(Pass());
  EXPECT_EQ(pipes.held, "");
  EXPECT_EQ(pipes.data_out, full + "tail" + full + full);
  EXPECT_THAT(TakeReplies(), ElementsAre("Stop"));
}

// The parameter is the protocol name given to OpenMapped.
class StreamFailureTest : public SessionTest, public ::testing::WithParamInterface<const char*> {};

// A Telnet connection that fails is noticed exactly as a Raw one.
TEST_P(StreamFailureTest, FailedReceiveReportsNetworkFailureAndStillAnswersClose) {
  OpenMapped(GetParam());
  TakeReplies();
  // From now on each idle receive on the stream fails with -1.
  net.idle_stream_result = -1;
  ASSERT_TRUE(Pass());
  const std::string text = session::ReceiveErrorText("COM5", "Network Failure");
  ASSERT_EQ(reporter.messages.size(), 1u);
  EXPECT_EQ(reporter.messages[0].text, text);
  EXPECT_THAT(reporter.errors, ElementsAre(text));
  EXPECT_THAT(TakeReplies(), ::testing::Contains("Stop"));

  // The application writes on: the dead connection is not reported again.
  net.stream_send_results = {-1, -1, -1};
  pipes.SendData("late");
  ASSERT_TRUE(Pass());
  ASSERT_TRUE(Pass());
  EXPECT_EQ(reporter.messages.size(), 1u);
  EXPECT_THAT(TakeReplies(), ::testing::Not(::testing::Contains("Stop")));

  // A close request after the failure is still served: the stream closes and both pipes are
  // answered.
  pipes.SendRequest(Chunk({channel::kReqClosePort}));
  EXPECT_FALSE(Pass());
  EXPECT_THAT(net.calls, ::testing::Contains("CloseStream 7"));
  EXPECT_THAT(TakeReplies(), ElementsAre("Closed"));
  // The data pipe's "~" goes with the Closed reply on the control pipe.
  EXPECT_EQ(pipes.data_out, "~");
}

INSTANTIATE_TEST_SUITE_P(Protocols, StreamFailureTest, ::testing::Values("Telnet", "Raw"));

TEST_F(SessionTest, SendErrorIsReportedOnceWithoutEventRecord) {
  OpenMapped("Raw");
  TakeReplies();
  // A failed send is shown as a message but not recorded in reporter.errors. After it the session
  // makes no further sends, and "x" stays in the pipe.
  net.stream_send_results = {-1};
  pipes.SendData("x");
  ASSERT_TRUE(Pass());
  ASSERT_EQ(reporter.messages.size(), 1u);
  EXPECT_EQ(reporter.messages[0].text, session::SendErrorText("COM5"));
  EXPECT_TRUE(reporter.errors.empty());
  EXPECT_THAT(TakeReplies(), ::testing::Contains("Stop"));
  const size_t sends = net.stream_sends.size();
  ASSERT_TRUE(Pass());
  EXPECT_EQ(net.stream_sends.size(), sends);
  EXPECT_EQ(reporter.messages.size(), 1u);
  EXPECT_EQ(pipes.data_in, "x");
}

TEST_F(SessionTest, FailedWriteToDataReadEndsTheSessionAfterOneMessage) {
  OpenMapped("Raw");
  // A room of -1 makes the fake DataRead write fail.
  pipes.data_read_room = -1;
  net.DeliverStream(0, "abc");
  EXPECT_FALSE(Pass());
  // The write is attempted exactly once before the session ends.
  EXPECT_EQ(pipes.data_read_writes, 1);
  ASSERT_EQ(reporter.messages.size(), 1u);
  EXPECT_EQ(reporter.messages[0].caption, "");
  // This message has an empty caption and fixed text, unlike the receive failures.
  EXPECT_EQ(reporter.messages[0].text, "WriteFile Failed ");
  EXPECT_THAT(net.calls, ::testing::Contains("CloseStream 7"));
}

// ---------------------------------------------------------------- modem control and purges

struct ModemControlStep {
  // modem_control holds DTR in bit 0 and RTS in bit 1. From 0x03, DTR off leaves 0x02, RTS off
  // 0x00, DTR on 0x01 and RTS on 0x03.
  uint8_t request;
  uint8_t modem_control;  // after the request
  int dtr_control;        // SET-CONTROL value sent for DTR
  int rts_control;        // and for RTS
  // This value is passed as the last argument of the QEN modem control call.
  int qen_function;
};

// From the connect's DTR and RTS on: DTR off, RTS off, DTR on, RTS on.
const std::vector<ModemControlStep> kModemSteps = {
    {channel::kReqModemControlB, 0x02, 9, 11, 27},
    {channel::kReqModemControlD, 0x00, 9, 12, 29},
    {channel::kReqModemControlA, 0x01, 8, 12, 26},
    {channel::kReqModemControlC, 0x03, 8, 11, 28},
};

TEST_F(SessionTest, TelnetModemControlRequestsDriveDtrAndRts) {
  OpenMapped("Telnet");
  net.DeliverStream(2000, kServerAgreesComPort);
  ASSERT_TRUE(Pass());
  for (const ModemControlStep& step : kModemSteps) {
    // Only the bytes this request adds to the wire are compared.
    const size_t before = Wire().size();
    pipes.SendRequest(Chunk({step.request}));
    ASSERT_TRUE(Pass());
    EXPECT_EQ(session->modem_control, step.modem_control) << int(step.request);
    // Every request resends both lines plus subcommand 11, not just the line that changed: DTR 8
    // or 9, RTS 11 or 12.
    EXPECT_EQ(Wire().substr(before),
              Bytes({IAC, SB, 44, 5, step.dtr_control, IAC, SE, IAC, SB, 44, 5, step.rts_control,
                     IAC, SE, IAC, SB, 44, 11, 255, 255, IAC, SE}))
        << int(step.request);
  }
}

TEST_F(SessionTest, ModemControlBeforeTheOptionIsAgreedFollowsTheAgreement) {
  OpenMapped("Telnet");
  pipes.SendRequest(Chunk({channel::kReqModemControlB}));  // DTR off
  ASSERT_TRUE(Pass());
  // Before agreement the request adds nothing after the offers.
  EXPECT_EQ(Wire(), kOpeningOffers);
  net.DeliverStream(2000, kServerAgreesComPort);
  ASSERT_TRUE(Pass());
  // Once agreed, the batch carries the stored DTR off (9) with RTS still on (11).
  const std::string lines = Bytes({IAC, SB, 44, 5, 9, IAC, SE, IAC, SB, 44, 5, 11, IAC, SE,
                                   IAC, SB, 44, 11, 255, 255, IAC, SE});
  ASSERT_GE(Wire().size(), lines.size());
  EXPECT_EQ(Wire().substr(Wire().size() - lines.size()), lines);
}

TEST_F(SessionTest, QenModemControlRequestsPassTheUpdatedByte) {
  OpenMapped("QEN", "599");
  std::vector<std::string> expected;
  for (const ModemControlStep& step : kModemSteps) {
    pipes.SendRequest(Chunk({step.request}));
    ASSERT_TRUE(Pass());
    // Each call carries the byte after the request, then the step's function value.
    expected.push_back("QenModemControl 7 3 " + std::to_string(step.modem_control) + " " +
                       std::to_string(step.qen_function));
  }
  std::vector<std::string> calls;
  for (const std::string& c : net.calls) {
    if (c.rfind("QenModemControl", 0) == 0) calls.push_back(c);
  }
  EXPECT_EQ(calls, expected);
}

TEST_F(SessionTest, RawSessionSendsNoLineControl) {
  OpenMapped("Raw");
  const size_t calls = net.calls.size();
  // A settings request followed by further request bytes. A Raw session makes neither network
  // calls nor stream sends for them.
  pipes.SendRequest(Chunk({0x02, 0x80, 0x25, 0, 0, 0x03, 8, 0, 0, 0x04, 0x74, 0x06, 0x07}));
  ASSERT_TRUE(Pass());
  EXPECT_EQ(net.calls.size(), calls);
  EXPECT_TRUE(net.stream_sends.empty());
  // The rate is still recorded: 0x2580 = 9600.
  EXPECT_EQ(session->line_settings.rate, 9600u);
}

// ---------------------------------------------------------------- how a session ends

TEST_F(SessionTest, StopEventTellsTheDriverAndLeavesTheConnectionOpen) {
  OpenMapped("Telnet");
  TakeReplies();
  // A stop ends the loop and sends Stop, but the connection is left open.
  stop.Set();
  EXPECT_FALSE(Pass());
  EXPECT_THAT(TakeReplies(), ElementsAre("Stop"));
  EXPECT_THAT(net.calls, ::testing::Not(::testing::Contains("CloseStream 7")));
}

TEST_F(SessionTest, ClosePortClosesTheLineAndAnswersOnBothPipes) {
  OpenMapped("QEN", "599");
  TakeReplies();
  // On QEN, a close request closes the QEN line for handle 7 and port 3.
  pipes.SendRequest(Chunk({channel::kReqClosePort}));
  EXPECT_FALSE(Pass());
  EXPECT_THAT(net.calls, ::testing::Contains("CloseQenLine 7 3"));
  EXPECT_THAT(TakeReplies(), ElementsAre("Closed"));
  EXPECT_EQ(pipes.data_out, "~");
}

TEST_F(SessionTest, DriverThatGoesAwayReleasesTheLine) {
  OpenMapped("Raw");
  // Once the driver closes the control pipe, the pass returns false and the stream is closed.
  pipes.control_closed = true;
  EXPECT_FALSE(Pass());
  EXPECT_THAT(net.calls, ::testing::Contains("CloseStream 7"));
}

}  // namespace
}  // namespace orvi::testing
