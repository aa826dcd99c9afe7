/*
 * Tests the telnet engine between a client connection and a serial line. Receive parses client
 * bytes: plain data goes to the line buffer, option replies go to the client buffer, and COM port
 * subnegotiations are applied through a LineControl and answered with their command code plus 100.
 * FakeLine stands in for the line, logging every call and handing back the values it keeps. Option
 * state carries over between Receive calls, so cases first feed a prefix, such as the client
 * agreeing to the COM port option, before the bytes under test.
 */
#include "agsim/telnet_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvi::agsim {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace telnet;

// Records what the engine asked of the line, and answers like a line that takes everything.
class FakeLine final : public LineControl {
 public:
  // A rate of 0 changes nothing and returns the current rate, which is how a baud query is
  // answered. The default 9600 shows up as bytes 0x25 0x80 in BaudRateQuery.
  uint32_t SetBaudRate(uint32_t rate) override {
    calls.push_back("baud " + std::to_string(rate));
    if (rate) baud = rate;
    return baud;
  }
  uint8_t SetDataSize(uint8_t v) override { return Rec("datasize", v, &datasize); }
  uint8_t SetParity(uint8_t v) override { return Rec("parity", v, &parity); }
  uint8_t SetStopSize(uint8_t v) override { return Rec("stopsize", v, &stopsize); }
  uint8_t SetControl(uint8_t v) override {
    calls.push_back("control " + std::to_string(v));
    return v == 7 ? 8 : v;  // asked for DTR: it is on
  }
  void Purge(uint8_t which) override { calls.push_back("purge " + std::to_string(which)); }
  uint8_t ModemState() const override { return 0; }

  std::vector<std::string> calls;
  uint32_t baud = 9600;
  uint8_t datasize = 8, parity = 1, stopsize = 1;

 private:
  // The byte settings follow the same rule: 0 leaves the slot as it is, and the current value is
  // returned.
  uint8_t Rec(const char* what, uint8_t v, uint8_t* slot) {
    calls.push_back(std::string(what) + " " + std::to_string(v));
    if (v) *slot = v;
    return *slot;
  }
};

struct Case {
  const char* name;
  Bytes before;  // fed first, its output discarded (to reach a state)
  Bytes in;
  Bytes to_client;
  Bytes to_line;
  std::vector<std::string> calls;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The client's WILL for the COM port option. Used as a prefix, it puts the option in force so COM
// port commands are acted on.
const Bytes kAgreeComPort = {kIac, kWill, kComPort};

class TelnetServerTable : public testing::TestWithParam<Case> {};

TEST_P(TelnetServerTable, Run) {
  const Case& c = GetParam();
  FakeLine line;
  // The name given here is what a signature request (command 0) gets back after code 100.
  TelnetServer server(line, "agsim test");
  Bytes scratch_line, scratch_client;
  server.Receive(c.before, scratch_line, scratch_client);
  // Output and line calls from the prefix are dropped, so only the effect of in is compared.
  line.calls.clear();
  Bytes to_line, to_client;
  // Values are read with IAC undoubled. In BaudRateWithDoubledIac, the bytes 0, 0, IAC IAC, IAC
  // IAC make 65535, and the reply doubles them again. A short value, or an out-of-range control 20
  // or purge 4, draws neither a call nor a reply. A subnegotiation cut off by another command is
  // still applied before that command is answered.
  server.Receive(c.in, to_line, to_client);
  EXPECT_EQ(to_client, c.to_client);
  EXPECT_EQ(to_line, c.to_line);
  EXPECT_EQ(line.calls, c.calls);
}

// Supported options are agreed to when asked, and unknown ones get WONT or DONT. A request for an
// option already on, or a second DONT, gets no reply. In data, IAC IAC yields one 0xFF byte and
// other two-byte commands yield nothing. A NUL after CR is dropped unless the client has agreed to
// binary, and an IAC after CR is still parsed.
INSTANTIATE_TEST_SUITE_P(
    Bytes, TelnetServerTable,
    testing::Values(
        // Negotiation: what a terminal server accepts and refuses.
        Case{"DoEchoAccepted", {}, {kIac, kDo, kEcho}, {kIac, kWill, kEcho}, {}, {}},
        Case{"WillEchoRefused", {}, {kIac, kWill, kEcho}, {kIac, kDont, kEcho}, {}, {}},
        Case{"DoBinaryAndWillBinary", {}, {kIac, kDo, kBinary, kIac, kWill, kBinary},
             {kIac, kWill, kBinary, kIac, kDo, kBinary}, {}, {}},
        Case{"DoComPortAccepted", {}, {kIac, kDo, kComPort}, {kIac, kWill, kComPort}, {}, {}},
        Case{"WillComPortAccepted", {}, {kIac, kWill, kComPort}, {kIac, kDo, kComPort}, {}, {}},
        Case{"UnknownOptionsRefused", {}, {kIac, kDo, 5, kIac, kWill, 5}, {kIac, kWont, 5, kIac, kDont, 5}, {}, {}},
        Case{"RepeatedRequestNotAnsweredTwice", {kIac, kDo, kSga}, {kIac, kDo, kSga}, {}, {}, {}},
        Case{"DontTurnsOptionOffOnce", {kIac, kDo, kSga}, {kIac, kDont, kSga, kIac, kDont, kSga},
             {kIac, kWont, kSga}, {}, {}},
        Case{"TerminalTypeAskedAfterAgreement", {}, {kIac, kWill, kTerminalType},
             {kIac, kDo, kTerminalType, kIac, kSb, kTerminalType, 1, kIac, kSe}, {}, {}},
        // Data.
        Case{"IacIacIsOneDataByte", {}, {'a', kIac, kIac, 'b'}, {}, {'a', kIac, 'b'}, {}},
        Case{"CommandsCarryNoData", {}, {'a', kIac, 241, kIac, 249, 'b'}, {}, {'a', 'b'}, {}},
        Case{"CrNulOutsideBinaryLosesNul", {}, {'a', 13, 0, 'b', 13, 10}, {}, {'a', 13, 'b', 13, 10}, {}},
        Case{"CrNulInBinaryKept", {kIac, kWill, kBinary}, {13, 0}, {}, {13, 0}, {}},
        Case{"CrThenIacStillParsed", {}, {13, kIac, kIac}, {}, {13, kIac}, {}},
        // COM port commands: applied and answered with code + 100.
        Case{"ComPortIgnoredUntilAgreed", {}, {kIac, kSb, kComPort, 1, 0, 0, 0x25, 0x80, kIac, kSe}, {}, {}, {}},
        Case{"SetBaudRate9600", kAgreeComPort, {kIac, kSb, kComPort, 1, 0, 0, 0x25, 0x80, kIac, kSe},
             {kIac, kSb, kComPort, 101, 0, 0, 0x25, 0x80, kIac, kSe}, {}, {"baud 9600"}},
        Case{"BaudRateQuery", kAgreeComPort, {kIac, kSb, kComPort, 1, 0, 0, 0, 0, kIac, kSe},
             {kIac, kSb, kComPort, 101, 0, 0, 0x25, 0x80, kIac, kSe}, {}, {"baud 0"}},
        Case{"BaudRateWithDoubledIac", kAgreeComPort,
             {kIac, kSb, kComPort, 1, 0, 0, kIac, kIac, kIac, kIac, kIac, kSe},
             {kIac, kSb, kComPort, 101, 0, 0, kIac, kIac, kIac, kIac, kIac, kSe}, {}, {"baud 65535"}},
        Case{"ShortBaudRateIgnored", kAgreeComPort, {kIac, kSb, kComPort, 1, 0, 0x25, kIac, kSe}, {}, {}, {}},
        Case{"LineFormat", kAgreeComPort,
             {kIac, kSb, kComPort, 2, 7, kIac, kSe, kIac, kSb, kComPort, 3, 3, kIac, kSe, kIac, kSb, kComPort, 4, 2, kIac, kSe},
             {kIac, kSb, kComPort, 102, 7, kIac, kSe, kIac, kSb, kComPort, 103, 3, kIac, kSe, kIac, kSb, kComPort, 104, 2, kIac, kSe},
             {}, {"datasize 7", "parity 3", "stopsize 2"}},
        Case{"SetControlRtsOn", kAgreeComPort, {kIac, kSb, kComPort, 5, 11, kIac, kSe},
             {kIac, kSb, kComPort, 105, 11, kIac, kSe}, {}, {"control 11"}},
        Case{"SetControlAskDtr", kAgreeComPort, {kIac, kSb, kComPort, 5, 7, kIac, kSe},
             {kIac, kSb, kComPort, 105, 8, kIac, kSe}, {}, {"control 7"}},
        Case{"SetControlOutOfRangeIgnored", kAgreeComPort, {kIac, kSb, kComPort, 5, 20, kIac, kSe}, {}, {}, {}},
        Case{"ModemStateMask255", kAgreeComPort, {kIac, kSb, kComPort, 11, kIac, kIac, kIac, kSe},
             {kIac, kSb, kComPort, 111, kIac, kIac, kIac, kSe}, {}, {}},
        Case{"PurgeBoth", kAgreeComPort, {kIac, kSb, kComPort, 12, 3, kIac, kSe},
             {kIac, kSb, kComPort, 112, 3, kIac, kSe}, {}, {"purge 3"}},
        Case{"PurgeBadValueIgnored", kAgreeComPort, {kIac, kSb, kComPort, 12, 4, kIac, kSe}, {}, {}, {}},
        Case{"SignatureRequest", kAgreeComPort, {kIac, kSb, kComPort, 0, kIac, kSe},
             {kIac, kSb, kComPort, 100, 'a', 'g', 's', 'i', 'm', ' ', 't', 'e', 's', 't', kIac, kSe}, {}, {}},
        Case{"SubnegotiationEndedByCommand", kAgreeComPort,
             {kIac, kSb, kComPort, 2, 6, kIac, kDo, kSga},
             {kIac, kSb, kComPort, 102, 6, kIac, kSe, kIac, kWill, kSga}, {}, {"datasize 6"}},
        Case{"OverlongSubnegotiationIgnored", kAgreeComPort,
             [] {
               // This subnegotiation body is longer than kMaxSubnegotiation bytes, so it is
               // dropped whole with no call or reply. The 'x' after IAC SE still reaches the line.
               Bytes b{kIac, kSb, kComPort, 2};
               b.insert(b.end(), TelnetServer::kMaxSubnegotiation, 7);
               b.insert(b.end(), {kIac, kSe, 'x'});
               return b;
             }(),
             {}, {'x'}, {}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Start offers echo, plus suppress-go-ahead and binary in both directions. The client's matching
// DO and WILL are then taken as acknowledgements that switch the options on without a reply.
TEST(TelnetServer, OpeningOffersAndTheirAnswers) {
  FakeLine line;
  TelnetServer server(line, "s");
  Bytes out;
  server.Start(out);
  EXPECT_EQ(out, (Bytes{kIac, kWill, kEcho, kIac, kWill, kSga, kIac, kDo, kSga, kIac, kWill, kBinary, kIac, kDo, kBinary}));
  // Answers to our own offers are acknowledgements: no reply, and the options are on.
  Bytes to_line, to_client;
  server.Receive(Bytes{kIac, kDo, kEcho, kIac, kDo, kSga, kIac, kWill, kSga, kIac, kDo, kBinary, kIac, kWill, kBinary},
                 to_line, to_client);
  EXPECT_TRUE(to_client.empty());
  EXPECT_TRUE(server.LocalEnabled(kEcho));
  EXPECT_TRUE(server.LocalEnabled(kBinary));
  EXPECT_TRUE(server.RemoteEnabled(kBinary));
  // A refusal of an offer is not answered either.
  FakeLine line2;
  // This is a fresh server, so the DONT answers an outstanding offer, not an option already on.
  TelnetServer refused(line2, "s");
  out.clear();
  refused.Start(out);
  refused.Receive(Bytes{kIac, kDont, kEcho}, to_line, to_client);
  EXPECT_TRUE(to_client.empty());
  EXPECT_FALSE(refused.LocalEnabled(kEcho));
}

TEST(TelnetServer, TerminalTypeAndSpeedAreRecorded) {
  FakeLine line;
  TelnetServer server(line, "s");
  Bytes to_line, to_client;
  // The WILLs come in their own call, before the subnegotiations that carry the values after the 0
  // byte.
  server.Receive(Bytes{kIac, kWill, kTerminalType, kIac, kWill, kTerminalSpeed}, to_line, to_client);
  server.Receive(Bytes{kIac, kSb, kTerminalType, 0, 'V', 'T', '1', '0', '0', kIac, kSe, kIac, kSb, kTerminalSpeed, 0,
                       '9', '6', '0', '0', ',', '9', '6', '0', '0', kIac, kSe},
                 to_line, to_client);
  EXPECT_EQ(server.TerminalType(), "VT100");
  EXPECT_EQ(server.TerminalSpeed(), "9600,9600");
  EXPECT_TRUE(to_line.empty());
}

TEST(TelnetServer, FlowControlSuspendAndResume) {
  FakeLine line;
  TelnetServer server(line, "s");
  Bytes to_line, to_client;
  server.Receive(kAgreeComPort, to_line, to_client);
  // COM port commands 8 and 9 suspend and resume flow, tracked by the server's own flag.
  server.Receive(Bytes{kIac, kSb, kComPort, 8, kIac, kSe}, to_line, to_client);
  EXPECT_TRUE(server.FlowSuspended());
  server.Receive(Bytes{kIac, kSb, kComPort, 9, kIac, kSe}, to_line, to_client);
  EXPECT_FALSE(server.FlowSuspended());
}

TEST(TelnetServer, EncodeDataDoublesIac) {
  Bytes out;
  TelnetServer::EncodeData(Bytes{1, kIac, 2, kIac, kIac}, out);
  // Each IAC byte in data is doubled so the client reads it as data, not as a command.
  EXPECT_EQ(out, (Bytes{1, kIac, kIac, 2, kIac, kIac, kIac, kIac}));
}

struct ModemCase {
  const char* name;
  uint8_t before, now, mask;
  Bytes expected;
};

void PrintTo(const ModemCase& c, std::ostream* os) { *os << c.name; }

class TelnetModemState : public testing::TestWithParam<ModemCase> {};

TEST_P(TelnetModemState, Notify) {
  const ModemCase& c = GetParam();
  FakeLine line;
  TelnetServer server(line, "s");
  Bytes to_line, to_client;
  server.Receive(kAgreeComPort, to_line, to_client);
  // Command 11 sets the mask of modem-state bits the client wants reported.
  server.Receive(Bytes{kIac, kSb, kComPort, 11, c.mask, kIac, kSe}, to_line, to_client);
  Bytes out;
  server.ModemStateChanged(c.before, c.now, out);
  EXPECT_EQ(out, c.expected);
}

// A notification is the new state with change bits in the low nibble, then masked. CtsOn (0xA0 to
// 0xB0) flips bit 4 and reports 0xB1. DtrDropsDsrAndDcd flips bits 5 and 7, adding 0x02 and 0x08
// for 0x1A. RingTrailingEdge sees bit 6 fall, which sets 0x04 for 0x34. Mask 0x80 hides the
// change, so nothing is sent; mask 0xF0 cuts the change bit, so 0xB0 is sent.
INSTANTIATE_TEST_SUITE_P(
    Bytes, TelnetModemState,
    testing::Values(
        ModemCase{"CtsOn", 0xA0, 0xB0, 0xFF, {kIac, kSb, kComPort, 107, 0xB1, kIac, kSe}},
        ModemCase{"CtsOff", 0xB0, 0xA0, 0xFF, {kIac, kSb, kComPort, 107, 0xA1, kIac, kSe}},
        ModemCase{"DtrDropsDsrAndDcd", 0xB0, 0x10, 0xFF, {kIac, kSb, kComPort, 107, 0x1A, kIac, kSe}},
        ModemCase{"RingTrailingEdge", 0x70, 0x30, 0xFF, {kIac, kSb, kComPort, 107, 0x34, kIac, kSe}},
        ModemCase{"NoChangeNoNotify", 0xB0, 0xB0, 0xFF, {}},
        ModemCase{"MaskedOut", 0xA0, 0xB0, 0x80, {}},
        ModemCase{"MaskKeepsLinesOnly", 0xA0, 0xB0, 0xF0, {kIac, kSb, kComPort, 107, 0xB0, kIac, kSe}}),
    [](const testing::TestParamInfo<ModemCase>& info) { return std::string(info.param.name); });

TEST(TelnetServer, NoModemNotifyWithoutComPort) {
  FakeLine line;
  TelnetServer server(line, "s");
  Bytes out;
  // Without COM port agreement, a state change produces no notification.
  server.ModemStateChanged(0xA0, 0xB0, out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace orvi::agsim
