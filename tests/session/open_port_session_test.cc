// The open procedure on a scripted network library and a fake clock: retries within the
// connect time, direct and wildcard connections, logins, and the failure answers.

#include <gtest/gtest.h>

#include "tests/session/session_fixture.h"

namespace orvi::testing {
namespace {

using ::testing::ElementsAre;

// Telnet command bytes, used to build and compare negotiation sequences.
constexpr int IAC = 255, DO = 253, WILL = 251, WONT = 252;

// Keeps, in call order, the recorded calls of the fake library whose text begins with prefix; the
// tests compare their count or their exact text.
std::vector<std::string> CallsStartingWith(const std::vector<std::string>& calls,
                                           std::string_view prefix) {
  std::vector<std::string> out;
  for (const std::string& c : calls) {
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  }
  return out;
}

// ---------------------------------------------------------------- connect-time retries

struct RetryCase {
  const char* name;
  uint32_t connect_time_s;
  std::vector<int> results;  // of the attempts, in order; -22 once more for every later one
  // Milliseconds on the fake clock from the start of ConnectWithRetries to each attempt.
  std::vector<uint64_t> attempt_ms;
  // What ConnectWithRetries must return.
  int outcome;
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class ConnectRetryTest : public ::testing::TestWithParam<RetryCase> {};

// The attempt lambda records the fake clock time of each call and returns the scripted result, or
// kRetryLater once the script runs out, so a case with no results stays busy until the connect
// time ends.
TEST_P(ConnectRetryTest, RetriesOnlyBusyLinesEveryThreeSecondsWithinTheConnectTime) {
  const RetryCase& c = GetParam();
  platform::FakeClock clock;
  const uint64_t start = clock.NowMs();
  std::vector<uint64_t> attempts;
  const int result = connect::ConnectWithRetries(clock, c.connect_time_s, [&] {
    const size_t i = attempts.size();
    attempts.push_back(clock.NowMs() - start);
    return i < c.results.size() ? c.results[i] : kRetryLater;
  });
  EXPECT_EQ(attempts, c.attempt_ms);
  EXPECT_EQ(result, c.outcome);
}

// The cases show the rule: one attempt at 0 ms, then one every 3000 ms for as long as the next
// attempt would start before connect_time_s ends. Thirty seconds gives ten attempts, 0 to 27000,
// and 4 s gives two, at 0 and 3000. Only the busy result is retried; any other value, success or
// failure, ends the loop and is returned.
INSTANTIATE_TEST_SUITE_P(
    Rules, ConnectRetryTest,
    ::testing::Values(
        RetryCase{"BusyForTheWholeConnectTime", 30, {},
                  {0, 3000, 6000, 9000, 12000, 15000, 18000, 21000, 24000, 27000}, -22},
        RetryCase{"BusyTwiceThenAnotherResult", 30, {-22, -22, 9}, {0, 3000, 6000}, 9},
        RetryCase{"BusyThenAFailure", 30, {-22, -1}, {0, 3000}, -1},
        RetryCase{"ConnectedAtOnce", 30, {0}, {0}, 0},
        RetryCase{"NoConnectTimeOneAttempt", 0, {-22}, {0}, -22},
        RetryCase{"ConnectTimeEndsBeforeTheThirdAttempt", 4, {}, {0, 3000}, -22}),
    [](const auto& info) { return std::string(info.param.name); });

// Twenty busy answers are queued but the 30 s connect time allows only ten QEN opens; the session
// then answers OpenFailed and Closed, sends ~ on DataRead and ends.
TEST_F(SessionTest, QenPortBusyForItsWholeConnectTimeFailsTheOpen) {
  PortKey("COM5", 30);
  mappings.records["COM5"] = Mapping({"IP", "QEN", "599", "1", "?", "?", "user", "pw", "1",
                                      "srv", "L1", "L1"});
  for (int i = 0; i < 20; ++i) net.qen_open_answers.push_back({kRetryLater, 0, 0});
  pipes.SendRequest(OpenRequest("COM5"));
  EXPECT_FALSE(Pass());
  EXPECT_EQ(CallsStartingWith(net.calls, "OpenQenLine").size(), 10u);
  // Ten attempts 3 s apart, and one wait more that reaches the end of the connect time.
  EXPECT_EQ(clock.TotalSlept(), 10u * 3000u);
  EXPECT_THAT(TakeReplies(), ElementsAre("OpenFailed", "Closed"));
  EXPECT_EQ(pipes.data_out, "~");
}

TEST_F(SessionTest, QenLineFreedDuringTheConnectTimeConnects) {
  PortKey("COM5", 30);
  mappings.records["COM5"] = Mapping({"IP", "QEN", "599", "1", "?", "?", "user", "pw", "1",
                                      "srv", "L1", "L1"});
  net.qen_open_answers = {{kRetryLater, 0, 0}, {kRetryLater, 0, 0}, {kHandle, 2, 0x06}};
  pipes.SendRequest(OpenRequest("COM5"));
  ASSERT_TRUE(Pass());
  EXPECT_EQ(session->connection, kHandle);
  EXPECT_EQ(session->qen_line, 2);
  // RTS and carrier from the connect give CTS and DCD; DTR and RTS are then on.
  EXPECT_EQ(session->modem_status, 0xB0);
  EXPECT_EQ(session->modem_control, 0x07);
  EXPECT_THAT(TakeReplies(), ElementsAre("Connected", "ModemStatus:B0"));
  EXPECT_THAT(CallsStartingWith(net.calls, "LoginIpServer"),
              ElementsAre("LoginIpServer 127.0.0.1 srv user pw"));
  // The mapping's "599" names no port: the library takes the server's own.
  ASSERT_FALSE(net.opened.empty());
  EXPECT_EQ(net.opened.back().record.ext_port[0] | net.opened.back().record.ext_port[1], 0);
}

// A login result and the QEN open call it must lead to.
struct QenCheckCase {
  const char* name;
  int check;
  const char* open_call;  // empty: no open
};

void PrintTo(const QenCheckCase& c, std::ostream* os) { *os << c.name; }

// Fixture and parameter together, so each case gets a fresh SessionTest.
class QenCheckTest : public SessionTest, public ::testing::WithParamInterface<QenCheckCase> {};

// The login result decides the open: 16 opens the line as the user, 17 opens it with a 0x80 byte
// before the user name (as the fake prints it), and 14, 15 or -1 open nothing and fail the open.
TEST_P(QenCheckTest, ServerCheckDecidesWhetherAndHowTheLineOpens) {
  mappings.records["COM5"] = Mapping({"IP", "QEN", "599", "1", "?", "?", "user", "pw", "1",
                                      "srv", "L1", "L1"});
  net.login_results = {GetParam().check};
  net.qen_open_answers = {{kHandle, 1, 0}};
  pipes.SendRequest(OpenRequest("COM5"));
  // Pass's result is not checked here; the branches below check the outcome.
  Pass();
  const std::string expected = GetParam().open_call;
  if (expected.empty()) {
    EXPECT_TRUE(CallsStartingWith(net.calls, "OpenQenLine").empty());
    EXPECT_THAT(TakeReplies(), ElementsAre("OpenFailed", "Closed"));
  } else {
    EXPECT_THAT(CallsStartingWith(net.calls, "OpenQenLine"), ElementsAre(expected));
    EXPECT_EQ(session->connection, kHandle);
  }
}

INSTANTIATE_TEST_SUITE_P(Results, QenCheckTest,
                         ::testing::Values(
                             QenCheckCase{"Accepted16OpensAsTheUser", 16,
                                          "OpenQenLine srv/L1/L1 user"},
                             QenCheckCase{"Accepted17OpensWithTheNameMarked", 17,
                                          "OpenQenLine srv/L1/L1 \\x80user"},
                             QenCheckCase{"Result14DoesNotOpen", 14, ""},
                             QenCheckCase{"Result15DoesNotOpen", 15, ""},
                             QenCheckCase{"FailedCheckDoesNotOpen", -1, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- failure answers

struct OpenFailureCase {
  const char* name;
  std::vector<uint8_t> mapping;  // empty: COM5 has no mapping record
  size_t opens;                  // connect attempts made before the failure
};

void PrintTo(const OpenFailureCase& c, std::ostream* os) { *os << c.name; }

class OpenFailureTest : public SessionTest,
                        public ::testing::WithParamInterface<OpenFailureCase> {};

// Every cause must end the same way: OpenFailed and Closed on ControlRead, ~ on DataRead, and only
// the stated number of connect attempts.
TEST_P(OpenFailureTest, AnswersOpenFailedAndEnds) {
  if (!GetParam().mapping.empty()) mappings.records["COM5"] = GetParam().mapping;
  // A server with a free line, for the searches.
  net.ip_servers = {{"srv", "DADI"}};
  net.server_lines["srv"] = {{MakeLine("srv", "L1", "L1", 0)}, "DADI", 0};
  // Any stream open that is reached fails, so ConnectRefused makes exactly one attempt.
  net.stream_open_results = {-1};
  pipes.SendRequest(OpenRequest("COM5"));
  EXPECT_FALSE(Pass());
  EXPECT_THAT(TakeReplies(), ElementsAre("OpenFailed", "Closed"));
  EXPECT_EQ(pipes.data_out, "~");
  EXPECT_EQ(net.opened.size(), GetParam().opens);
}

// Only ConnectRefused reaches a connect. The other causes fail earlier: no record, a server the
// fake does not list, ANY without a wildcard search, an empty server name, or a wildcard search
// over ANY that lists no lines.
INSTANTIATE_TEST_SUITE_P(
    Causes, OpenFailureTest,
    ::testing::Values(
        OpenFailureCase{"NoMapping", {}, 0},
        OpenFailureCase{"UnknownServer",
                        Mapping({"IP", "Telnet", "2001", "1", "?", "?", "?", "?", "1", "nosuch",
                                 "L1", "L1"}), 0},
        OpenFailureCase{"AnyWithoutWildcard",
                        Mapping({"ANY", "Raw", "2001", "1", "?", "?", "?", "?", "1", "srv", "L1",
                                 "L1"}), 0},
        OpenFailureCase{"EmptyServerName",
                        Mapping({"IP", "Raw", "2001", "1", "?", "?", "?", "?", "1", "", "L1",
                                 "L1"}), 0},
        OpenFailureCase{"ConnectRefused",
                        Mapping({"IP", "Raw", "2001", "1", "?", "?", "?", "?", "1", "srv", "L1",
                                 "L1"}), 1},
        // Stream searches list lines only for IP or IPX: "ANY" finds none.
        OpenFailureCase{"AnyWildcardFindsNoLines",
                        Mapping({"ANY", "Telnet", "2001", "1", "?", "?", "?", "?", "3",
                                 "????????", "L1", "L1"}), 0}),
    [](const ::testing::TestParamInfo<OpenFailureCase>& info) { return info.param.name; });

// The name begins with the mapped COM5 but is longer than any port name; the session must refuse
// it without opening anything, not match it by its first characters.
TEST_F(SessionTest, PortNameLongerThanAnyPortIsRefused) {
  mappings.records["COM5"] = Mapping({"IP", "Raw", "2001", "1", "?", "?", "?", "?", "1", "srv",
                                      "L1", "L1"});
  std::vector<uint8_t> chunk = {channel::kReqOpenPort};
  for (char c : std::string("COM5XXXXXXXXXXXX")) chunk.push_back(static_cast<uint8_t>(c));
  chunk.push_back(0);
  pipes.SendRequest(chunk);
  EXPECT_FALSE(Pass());
  EXPECT_TRUE(net.opened.empty());
  EXPECT_THAT(TakeReplies(), ElementsAre("OpenFailed", "Closed"));
}

// ---------------------------------------------------------------- stream connections

TEST_F(SessionTest, DirectMappingOpensOnceWithoutRetries) {
  PortKey("COM5", 30);
  mappings.records["COM5"] = Mapping({"IP", "Telnet", "2001", "1", "?", "?", "?", "?", "2",
                                      "127.0.0.1"});
  // A 30 s connect time, yet a direct mapping is opened only once: the busy result is not retried,
  // the scripted kHandle is never reached, and the only wait is the 2000 ms before a stream
  // connect.
  net.direct_open_results = {kRetryLater, kHandle};
  pipes.SendRequest(OpenRequest("COM5"));
  EXPECT_FALSE(Pass());
  EXPECT_THAT(CallsStartingWith(net.calls, "Open"), ElementsAre("OpenDirect 127.0.0.1//"));
  EXPECT_EQ(clock.TotalSlept(), 2000u);
  EXPECT_THAT(TakeReplies(), ElementsAre("OpenFailed", "Closed"));
}

// The wait before a Telnet or Raw connect is the port key's "OpenWait", 2000 ms when absent.
struct OpenWaitCase {
  const char* name;
  reg::Dword type;
  uint32_t value;  // 0xFFFFFFFF: no value
  uint64_t slept;
};

void PrintTo(const OpenWaitCase& c, std::ostream* os) { *os << c.name; }

class OpenWaitTest : public SessionTest, public ::testing::WithParamInterface<OpenWaitCase> {};

// The value goes into the ORVI5 key under the port parameters path, which must already exist after
// PortKey("COM5", 0), since RegOpenKeyEx has to succeed.
TEST_P(OpenWaitTest, TheWaitBeforeAStreamConnectIsThePortsOpenWait) {
  const OpenWaitCase& c = GetParam();
  PortKey("COM5", 0);
  if (c.value != 0xFFFFFFFFu) {
    reg::Key key;
    const std::string path = std::string(common::kPortParametersKeyPath) + "\\ORVI5";
    ASSERT_EQ(reg::RegOpenKeyEx(reg::Key::LocalMachine(), path.c_str(), reg::KEY_ALL_ACCESS, key),
              reg::ERROR_SUCCESS);
    // Lowest byte first, the layout of a DWORD value.
    const uint8_t data[4] = {static_cast<uint8_t>(c.value), static_cast<uint8_t>(c.value >> 8),
                             static_cast<uint8_t>(c.value >> 16),
                             static_cast<uint8_t>(c.value >> 24)};
    ASSERT_EQ(reg::RegSetValueEx(key, "OpenWait", c.type, data, sizeof data), reg::ERROR_SUCCESS);
  }
  mappings.records["COM5"] = Mapping({"IP", "Raw", "2001", "1", "?", "?", "?", "?", "2",
                                      "127.0.0.1"});
  net.direct_open_results = {kHandle};
  pipes.SendRequest(OpenRequest("COM5"));
  ASSERT_TRUE(Pass());
  EXPECT_EQ(clock.TotalSlept(), c.slept);
}

// Absent and non-DWORD values give the 2000 ms default, values up to 10000 are used as written,
// and larger ones are held at 10000, so 60000 sleeps 10000.
INSTANTIATE_TEST_SUITE_P(
    Values, OpenWaitTest,
    ::testing::Values(OpenWaitCase{"Absent", reg::REG_DWORD, 0xFFFFFFFFu, 2000},
                      OpenWaitCase{"Zero", reg::REG_DWORD, 0, 0},
                      OpenWaitCase{"HalfASecond", reg::REG_DWORD, 500, 500},
                      OpenWaitCase{"TheLargest", reg::REG_DWORD, 10000, 10000},
                      OpenWaitCase{"AboveTheLargest", reg::REG_DWORD, 60000, 10000},
                      OpenWaitCase{"NotADword", reg::REG_SZ, 0, 2000}),
    [](const auto& info) { return std::string(info.param.name); });

// A Telnet connection starts its first send with WILL offers for options 24 and 32.
TEST_F(SessionTest, DirectTelnetConnectionSendsTheOpeningOffers) {
  mappings.records["COM5"] = Mapping({"IP", "Telnet", "2001", "1", "?", "?", "?", "?", "2",
                                      "127.0.0.1"});
  net.direct_open_results = {kHandle};
  pipes.SendRequest(OpenRequest("COM5"));
  ASSERT_TRUE(Pass());
  ASSERT_FALSE(net.stream_sends.empty());
  EXPECT_EQ(net.stream_sends[0].bytes.substr(0, 6), Bytes({IAC, WILL, 24, IAC, WILL, 32}));
  // ModemStatus:30 goes out both before and after Connected.
  EXPECT_THAT(TakeReplies(), ElementsAre("ModemStatus:30", "Connected", "ModemStatus:30"));
}

// A 10 s connect time allows two retries of the busy line: the 2000 ms wait before the stream
// connect, then two 3000 ms waits, after which the third open connects.
TEST_F(SessionTest, StreamPortRetriesBusyLineWithinConnectTime) {
  PortKey("COM5", 10);
  mappings.records["COM5"] = Mapping({"IP", "Raw", "2001", "1", "?", "?", "?", "?", "1", "srv",
                                      "L1", "L1"});
  net.stream_open_results = {kRetryLater, kRetryLater, kHandle};
  pipes.SendRequest(OpenRequest("COM5"));
  ASSERT_TRUE(Pass());
  EXPECT_EQ(CallsStartingWith(net.calls, "OpenStream").size(), 3u);
  EXPECT_EQ(clock.TotalSlept(), 2000u + 2u * 3000u);
  EXPECT_THAT(TakeReplies(), ElementsAre("ModemStatus:30", "Connected", "ModemStatus:30"));
}

// Servers are tried in order. Both of alpha's lines carry a nonzero last value and are passed
// over; on beta, "other" does not match the line pattern, so port3, its first match, is opened.
TEST_F(SessionTest, WildcardSearchSkipsAServerWithNoFreeLine) {
  mappings.records["COM5"] = Mapping({"IP", "Raw", "3001", "1", "?", "?", "?", "?", "3",
                                      "????????", "port????", "??????????????"});
  net.ip_servers = {{"alpha", "DADI"}, {"beta", "DADI"}};
  net.ip_names["alpha"] = AddressOf("127.0.0.2");
  net.ip_names["beta"] = AddressOf("127.0.0.3");
  net.server_lines["alpha"] = {{MakeLine("alpha", "port1", "a1", 1), MakeLine("alpha", "port2", "a2", 2)}, "DADI", 0};
  net.server_lines["beta"] = {{MakeLine("beta", "other", "b0", 0), MakeLine("beta", "port3", "b3", 0),
                               MakeLine("beta", "port4", "b4", 0)}, "DADI", 0};
  net.stream_open_results = {kHandle};
  pipes.SendRequest(OpenRequest("COM5"));
  ASSERT_TRUE(Pass());
  EXPECT_THAT(CallsStartingWith(net.calls, "OpenStream"), ElementsAre("OpenStream beta/port3/b3"));
  ASSERT_EQ(net.opened.size(), 1u);
  // The opened record takes beta's address from ip_names and the port 3001 from the mapping.
  EXPECT_EQ(net.opened[0].record.address, AddressOf("127.0.0.3"));
  EXPECT_EQ(net.opened[0].record.EffectivePort(), 3001);
  EXPECT_TRUE(session->found_by_search);
  EXPECT_THAT(TakeReplies(), ElementsAre("ModemStatus:30", "Connected", "ModemStatus:30"));
}

// ---------------------------------------------------------------- login dialogue

TEST_F(SessionTest, RefusedLoginClosesTheConnectionBeforeTheFailureAnswer) {
  mappings.records["COM5"] = Mapping({"IP", "Raw", "2001", "0", "Login:", "Password:", "joe",
                                      "secret", "1", "srv", "L1", "L1"});
  net.stream_open_results = {kHandle};
  // The prompts are scheduled after the 2000 ms open wait, one piece of stream data per step of
  // the dialogue.
  net.DeliverStream(2100, "Login:");
  net.DeliverStream(2200, "Password:");
  net.DeliverStream(2300, "Login incorrect");
  pipes.SendRequest(OpenRequest("COM5"));
  EXPECT_FALSE(Pass());
  // User and password each go out with a carriage return; nothing else is sent on a Raw
  // connection.
  ASSERT_EQ(net.stream_sends.size(), 2u);
  EXPECT_EQ(net.stream_sends[0].bytes, "joe\r");
  EXPECT_EQ(net.stream_sends[1].bytes, "secret\r");
  // The connection is closed before the failure answer; the 7 it closes is the handle the open
  // returned, so kHandle is 7.
  EXPECT_THAT(CallsStartingWith(net.calls, "CloseStream"), ElementsAre("CloseStream 7"));
  // ModemStatus:30 goes out when the connection opens, before the login fails.
  EXPECT_THAT(TakeReplies(), ElementsAre("ModemStatus:30", "OpenFailed", "Closed"));
  EXPECT_EQ(pipes.data_out, "~");
}

TEST_F(SessionTest, TelnetLoginAnswersNegotiationOnTheWay) {
  mappings.records["COM5"] = Mapping({"IP", "Telnet", "2001", "0", "Login:", "Password:", "joe",
                                      "secret", "1", "srv", "L1", "L1"});
  net.stream_open_results = {kHandle};
  // The prompt arrives behind a DO for an option this side refuses.
  net.DeliverStream(2100, Bytes({IAC, DO, 5}) + "Login:");
  net.DeliverStream(2200, "Password:");
  net.DeliverStream(2300, "Login successful");
  pipes.SendRequest(OpenRequest("COM5"));
  ASSERT_TRUE(Pass());
  EXPECT_EQ(session->connection, kHandle);
  std::vector<std::string> sends;
  for (const FakeNorvane::Sent& s : net.stream_sends) sends.push_back(s.bytes);
  // Four sends: the opening offers, the WONT that refuses option 5, then user and password.
  ASSERT_EQ(sends.size(), 4u);
  EXPECT_EQ(sends[1], Bytes({IAC, WONT, 5}));
  EXPECT_EQ(sends[2], "joe\r");
  EXPECT_EQ(sends[3], "secret\r");
  EXPECT_THAT(TakeReplies(), ElementsAre("ModemStatus:30", "Connected", "ModemStatus:30"));
}

}  // namespace
}  // namespace orvi::testing

namespace orvi::testing {
namespace {

// Each line tried is a fresh Telnet connection: after the first line refuses the login and its
// handle is closed, the second line gets its own opening offers before the login is repeated.
TEST_F(SessionTest, WildcardSearchNegotiatesAfreshOnEachLineItTries) {
  mappings.records["COM5"] = Mapping({"IP", "Telnet", "2001", "0", "Login:", "Password:", "joe",
                                      "secret", "3", "????????", "L?", "??"});
  net.ip_servers = {{"srv", "DADI"}};
  net.server_lines["srv"] = {{MakeLine("srv", "L1", "a", 0), MakeLine("srv", "L2", "b", 0)},
                             "DADI", 0};
  // Successive stream opens return kHandle, then kHandle + 1.
  net.stream_open_results = {kHandle, kHandle + 1};
  // The first line refuses the login, the second accepts it.
  net.DeliverStream(2100, "Login:");
  net.DeliverStream(2200, "Password:");
  net.DeliverStream(2300, "Login incorrect");
  net.DeliverStream(2400, "Login:");
  net.DeliverStream(2500, "Password:");
  net.DeliverStream(2600, "Login successful");
  pipes.SendRequest(OpenRequest("COM5"));
  ASSERT_TRUE(Pass());
  EXPECT_EQ(session->connection, kHandle + 1);
  EXPECT_THAT(CallsStartingWith(net.calls, "CloseStream"), ElementsAre("CloseStream 7"));
  std::vector<std::string> second;
  // Only the sends on the second handle are kept.
  for (const FakeNorvane::Sent& s : net.stream_sends) {
    if (s.handle == kHandle + 1) second.push_back(s.bytes);
  }
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[0].substr(0, 6), Bytes({IAC, WILL, 24, IAC, WILL, 32}));
  EXPECT_EQ(second[1], "joe\r");
  EXPECT_EQ(second[2], "secret\r");
}

}  // namespace
}  // namespace orvi::testing
