// The journal's lines about a session, through the relay loop and the open procedure over
// fakes: one line for the open or its failure, one for the end with the bytes each way, and
// never a login name, a password or line data.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "Service/session/session_journal.h"
#include "tests/session/session_fixture.h"

namespace orvi::testing {
namespace {

using ::testing::ElementsAre;

// A mapping of COM5 over IP to line "echo" of "agsim-dadi", with a login that must never
// show up in the journal.
std::vector<uint8_t> EchoMapping(std::string_view protocol, std::string_view port_text,
                                 std::string_view auth = "1",
                                 std::string_view server = "agsim-dadi") {
  // The login name "joe" and password "s3cret" are what the test later searches every journal line
  // for; auth and server vary per case.
  return Mapping({"IP", protocol, port_text, auth, "login:", "Password:", "joe", "s3cret", "1",
                  server, "echo", "echo"});
}

// Forward declaration needed because JournalCase's script takes a SessionJournalTest reference.
class SessionJournalTest;

struct JournalCase {
  const char* name;
  std::function<void(SessionJournalTest&)> script;  // drives the session to its end
  // Expected lines in order; a line ending in "after " is compared only up to that point.
  std::vector<std::string> lines;
};

// Lets gtest print a failing case by its name instead of dumping its bytes.
void PrintTo(const JournalCase& c, std::ostream* os) { *os << c.name; }

// The using declarations make protected fixture members public, so the free lambdas in kCases can
// reach them.
class SessionJournalTest : public SessionTest,
                           public ::testing::WithParamInterface<JournalCase> {
 public:
  // The scripts in the table play the driver and the server.
  using SessionTest::clock;
  using SessionTest::engine;
  using SessionTest::net;
  using SessionTest::pipes;
  using SessionTest::PortKey;
  using SessionTest::stop;

  void Open(std::vector<uint8_t> mapping) {
    // Stores the record before queuing the open request, so the first pass finds a mapping for
    // COM5; no pass runs here.
    mappings.records["COM5"] = std::move(mapping);
    pipes.SendRequest(OpenRequest("COM5"));
  }
  // Passes until the session ends (at most `limit`), then the close the thread would run.
  void RunToEnd(int limit = 20) {
    // The condition does all the work: it stops at the first pass that returns false, or after
    // limit passes for a session that never ends.
    for (int i = 0; i < limit && engine->RunPass(); ++i) {
    }
    // Close runs whether the session ended on its own or hit the limit, so every case journals
    // through the same path.
    engine->Close();
  }
  void ClosePort() { pipes.SendRequest({channel::kReqClosePort}); }
};

const std::vector<JournalCase> kCases = {
    {"TelnetOpenAndClose",
     [](SessionJournalTest& s) {
       s.net.ip_names["agsim-dadi"] = AddressOf("127.0.0.1");
       s.net.stream_open_results = {7};
       s.Open(EchoMapping("Telnet", "20010"));
       ASSERT_TRUE(s.engine->RunPass());
       // 12 345 ms of fake time passes before the close, shown in the end line as 12.3 s.
       s.clock.Advance(12'345);
       s.ClosePort();
       s.RunToEnd();
     },
     {"info COM5: Telnet to agsim-dadi:20010 (echo), connected in 2.0 s",
      "info COM5: closed by the application after 12.3 s, 0 bytes to the line, 0 from it"}},
    {"RawBytesEachWayAreCounted",
     [](SessionJournalTest& s) {
       s.net.ip_names["agsim-dadi"] = AddressOf("127.0.0.1");
       s.net.stream_open_results = {7};
       s.Open(EchoMapping("Raw", "20011"));
       ASSERT_TRUE(s.engine->RunPass());
       s.pipes.SendData("hello");
       // 12 bytes from the server appear as "12 from it".
       s.net.DeliverStream(2000, "hello, world");
       ASSERT_TRUE(s.engine->RunPass());
       // 5 bytes of "hello" plus these 3 give the "8 bytes to the line" in the end line.
       s.pipes.SendData("abc");
       ASSERT_TRUE(s.engine->RunPass());
       s.ClosePort();
       s.RunToEnd();
     },
     {"info COM5: Raw to agsim-dadi:20011 (echo), connected in 2.0 s",
      "info COM5: closed by the application after 0.0 s, 8 bytes to the line, 12 from it"}},
    {"QenLineHasNoTcpPort",
     [](SessionJournalTest& s) {
       s.net.ip_names["agsim-dadi"] = AddressOf("127.0.0.1");
       s.net.qen_open_answers.push_back({7, 3, kModemControlRts});
       // Port text 599 is given, but the expected QEN line names no TCP port.
       s.Open(EchoMapping("QEN", "599"));
       ASSERT_TRUE(s.engine->RunPass());
       s.ClosePort();
       s.RunToEnd();
     },
     {"info COM5: QEN to agsim-dadi (echo), connected in 0.0 s",
      "info COM5: closed by the application after 0.0 s, 0 bytes to the line, 0 from it"}},
    {"NoMapping",
     [](SessionJournalTest& s) {
       // No record is stored, so the open finds no mapping and only the failure line is expected.
       s.pipes.SendRequest(OpenRequest("COM5"));
       s.RunToEnd();
     },
     {"error COM5: open failed: no mapping for the port after 0.0 s"}},
    {"UnknownServer",
     [](SessionJournalTest& s) {
       // "nowhere" is absent from ip_names, so the server lookup fails.
       s.Open(EchoMapping("Telnet", "20010", "1", "nowhere"));
       s.RunToEnd();
     },
     {"error COM5: open failed: Telnet to nowhere:20010 (echo): server not found after 0.0 s"}},
    {"LineBusyForTheWholeConnectTime",
     [](SessionJournalTest& s) {
       s.PortKey("COM5", 9);
       s.net.ip_names["agsim-dadi"] = AddressOf("127.0.0.1");
       // Each open attempt takes the next queued result; after these, the failure is journaled at
       // 11.0 s of fake time with the code shown in the expected line.
       s.net.stream_open_results = {kRetryLater, kRetryLater, kRetryLater, kRetryLater};
       s.Open(EchoMapping("Telnet", "20010"));
       s.RunToEnd();
     },
     {"error COM5: open failed: Telnet to agsim-dadi:20010 (echo): no connection: line busy or "
      "connection refused (-22) after 11.0 s"}},
    {"QenServerRefusesTheLogin",
     [](SessionJournalTest& s) {
       s.net.ip_names["agsim-dadi"] = AddressOf("127.0.0.1");
       // The login is refused with kInvalidPassword, and the expected line carries the reason and
       // its code.
       s.net.login_results = {kInvalidPassword};
       s.Open(EchoMapping("QEN", "599"));
       s.RunToEnd();
     },
     {"error COM5: open failed: QEN to agsim-dadi (echo): server login refused: invalid "
      "password (15) after 0.0 s"}},
    {"LineLoginRefused",
     [](SessionJournalTest& s) {
       s.net.ip_names["agsim-dadi"] = AddressOf("127.0.0.1");
       s.net.stream_open_results = {7};
       // The prompts and the refusal are queued before the open, so the login exchange reads them
       // in order; its timing is not fixed, so only the prefix up to "after " is checked.
       s.net.DeliverStream(2100, "login:");
       s.net.DeliverStream(2200, "Password:");
       s.net.DeliverStream(2300, "Login incorrect");
       s.Open(EchoMapping("Raw", "20011", "0"));
       s.RunToEnd();
     },
     {"error COM5: open failed: Raw to agsim-dadi:20011 (echo): login refused after "}},
    {"ConnectionLostThenClosed",
     [](SessionJournalTest& s) {
       s.net.ip_names["agsim-dadi"] = AddressOf("127.0.0.1");
       s.net.stream_open_results = {7};
       s.Open(EchoMapping("Raw", "20011"));
       ASSERT_TRUE(s.engine->RunPass());
       s.net.DeliverStream(2000, "xy");
       // From here, idle stream polls report a failure; with 4000 ms advanced, the end line says
       // 4.0 s and counts the 2 bytes of "xy".
       s.net.idle_stream_result = kNorvaneFailure;
       s.clock.Advance(4000);
       ASSERT_TRUE(s.engine->RunPass());
       // Both passes must still return true; the application's close request follows them.
       ASSERT_TRUE(s.engine->RunPass());
       s.ClosePort();
       s.RunToEnd();
     },
     {"info COM5: Raw to agsim-dadi:20011 (echo), connected in 2.0 s",
      "warning COM5: connection lost (Network Failure) after 4.0 s, 0 bytes to the line, 2 from "
      "it"}},
    {"ServiceStops",
     [](SessionJournalTest& s) {
       s.net.ip_names["agsim-dadi"] = AddressOf("127.0.0.1");
       s.net.stream_open_results = {7};
       s.Open(EchoMapping("Telnet", "20010"));
       ASSERT_TRUE(s.engine->RunPass());
       // Setting the stop event is the only trigger for the end in this case; the expected end
       // line names the service's stop.
       s.stop.Set();
       s.RunToEnd();
     },
     {"info COM5: Telnet to agsim-dadi:20010 (echo), connected in 2.0 s",
      "info COM5: ended by the service's stop after 0.0 s, 0 bytes to the line, 0 from it"}},
    {"DriverGoesAway",
     [](SessionJournalTest& s) {
       s.net.ip_names["agsim-dadi"] = AddressOf("127.0.0.1");
       s.net.stream_open_results = {7};
       s.Open(EchoMapping("Raw", "20011"));
       ASSERT_TRUE(s.engine->RunPass());
       // Marks the driver's control side closed, which the session journals as a warning.
       s.pipes.control_closed = true;
       s.RunToEnd();
     },
     {"info COM5: Raw to agsim-dadi:20011 (echo), connected in 2.0 s",
      "warning COM5: ended: the driver went away after 0.0 s, 0 bytes to the line, 0 from it"}},
};

TEST_P(SessionJournalTest, OneLinePerEventAndNoSecret) {
  // Runs the case's script to the session's end, then compares the journal with the table.
  GetParam().script(*this);
  const std::vector<std::string>& got = reporter.journal;
  // Counts must match before indexing; on a mismatch, the lines actually journaled are printed.
  ASSERT_EQ(got.size(), GetParam().lines.size()) << ::testing::PrintToString(got);
  for (size_t i = 0; i < got.size(); ++i) {
    // A line whose timing the script does not fix is checked up to "after ".
    const std::string& want = GetParam().lines[i];
    if (want.ends_with("after ")) {
      EXPECT_EQ(got[i].substr(0, want.size()), want);
    } else {
      EXPECT_EQ(got[i], want);
    }
    // No line may contain the login name, the password or the driver's data "hello".
    EXPECT_EQ(got[i].find("joe"), std::string::npos) << got[i];
    EXPECT_EQ(got[i].find("s3cret"), std::string::npos) << got[i];
    EXPECT_EQ(got[i].find("hello"), std::string::npos) << got[i];
  }
}

// Names each instance after its case, e.g.
// Sessions/SessionJournalTest.OneLinePerEventAndNoSecret/NoMapping.
INSTANTIATE_TEST_SUITE_P(Sessions, SessionJournalTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the texts alone

TEST(SessionJournalText, TargetsNameTheLineTheSearchFoundAndMarkDirectConnections) {
  ConnectRecord r = ZeroConnectRecord();
  r.SetProtocolName("Telnet");
  r.SetServerName("alpha");
  r.SetPortText("3001");
  r.SetGeneralLine("port2");
  r.SetSpecificLine("a2");
  EXPECT_EQ(session::ConnectionTarget(r), "Telnet to alpha:3001 (a2)");
  // With the specific line emptied, the target falls back to the general line.
  r.SetSpecificLine("");
  EXPECT_EQ(session::ConnectionTarget(r), "Telnet to alpha:3001 (port2)");
  ConnectRecord direct = ZeroConnectRecord();
  direct.SetProtocolName("Raw");
  direct.SetServerName("10.0.0.9");
  direct.SetPortText("65000");
  // map_kind '2' gives "(direct)" in place of a line name.
  direct.map_kind = '2';
  EXPECT_EQ(session::ConnectionTarget(direct), "Raw to 10.0.0.9:65000 (direct)");
}

TEST(SessionJournalText, ControlCharactersInStoredNamesCannotSplitALine) {
  ConnectRecord r = ZeroConnectRecord();
  r.SetProtocolName("Raw");
  r.SetServerName("evil\nORVI2KSVC: forged");
  r.SetPortText("1");
  const session::JournalLine line = session::OpenedLine("COM\x1b[5", r, 1500);
  // The newline and the escape byte each become '?', so a stored name cannot start a forged line;
  // 1500 ms prints as 1.5 s.
  EXPECT_EQ(line.text, "COM?[5: Raw to evil?ORVI2KSVC: forged:1, connected in 1.5 s");
}

}  // namespace
}  // namespace orvi::testing
