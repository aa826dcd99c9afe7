// The real ORVI2KService serving ports mapped to lines of agsim, driven through the driver's
// side of the pipes.

#include <atomic>
#include <random>
#include <thread>

#include "tests/e2e_service/e2e_fixture.h"

namespace orvi::e2e {
namespace {

using channel::ReplyKind;

// agsim's setup for these tests: server alpha has an echo, a login and a flaky line, each with a
// telnet and a raw listener, and bravo and charlie carry the wildcard lines. Tests never use fixed
// line port numbers; they ask agsim for each one through LinePort. The flaky line's drop_after of
// 64 is the byte count the dropped-connection test expects back.
const char kConfig[] = R"(
[agsim]
discovery = 0

[server alpha]
type = DADI
login = no
user = demo demo
port = 0

[line alpha echo]
general = echo
telnet = 0
raw = 0

[line alpha login]
general = login
login = yes
telnet = 0
raw = 0

[line alpha flaky]
general = flaky
drop_after = 64
telnet = 0
raw = 0

# Two servers for wildcard mappings: bravo's lines are all taken, charlie has one free.
[server bravo]
type = DADI
port = 0

[line bravo wild1]
general = wild
state = busy
raw = 0

[line bravo wild2]
general = wild
state = busy
raw = 0

[server charlie]
type = DADI
port = 0

[line charlie wild3]
general = wild
raw = 0
)";

// Fills the mapping elements a mapping leaves without a value, such as the prompts and credentials
// of a mapping with no login of its own.
const char kUnset[] = "????????";

// Each test gets agsim running with kConfig and alpha registered as a DADI IP server, then writes
// its mapping and only after that starts the service.
class LinesTest : public ServiceE2eTest {
 protected:
  void SetUp() override {
    ServiceE2eTest::SetUp();
    // An ASSERT inside a helper only returns from that helper, so this wrapper is what ends SetUp
    // when agsim does not come up.
    ASSERT_NO_FATAL_FAILURE(StartAgsim(kConfig));
    AddIpServer("alpha", "DADI");
  }

  // The service, finding agsim's servers by discovery on loopback.
  void StartService() {
    // Adds agsim's discovery port on loopback as the discovery target, on top of the base
    // environment that ServiceE2eTest::StartService builds.
    ServiceE2eTest::StartService(
        {"ORVI_NORVANE_TARGETS=127.0.0.1:" + std::to_string(agsim_->DiscoveryPort())});
  }

  // COM5 mapped to `line` of alpha over `protocol`, with the mapping's own login when given.
  void MapLine(const char* protocol, const char* line, const char* login_name = nullptr,
               const char* password = nullptr) {
    // "Telnet" picks the line's telnet listener and any other protocol its raw one. LinePort flags
    // a port of 0 as a failure but still returns it, so the mapping would then carry "0".
    const std::string port =
        std::to_string(LinePort("alpha", line, std::string(protocol) == "Telnet" ? "telnet" : "raw"));
    // With a login the fourth element is "0" and the prompts and credentials fill the next four
    // slots; without one it is "1" and all four slots hold kUnset.
    if (login_name != nullptr) {
      MapPort("COM5", {"IP", protocol, port, "0", "Login:", "Password:", login_name, password, "1",
                       "alpha", line, line});
    } else {
      MapPort("COM5", {"IP", protocol, port, "1", kUnset, kUnset, kUnset, kUnset, "1", "alpha",
                       line, line});
    }
  }

  // Closes the port and checks both answers.
  void ClosePort(driver::DriverChannel& ch) {
    // Both answers are checked: the next event must be kClosed, and the data stream must then
    // carry exactly "~" before ReadData reports end or times out after kSafetyMs.
    ASSERT_EQ(ch.SendClosePort(), driver::kChannelOk);
    channel::Reply r;
    ASSERT_TRUE(NextEvent(ch, r));
    EXPECT_EQ(r.kind, ReplyKind::kClosed);
    std::string tail;
    uint8_t buf[256];
    for (int n; (n = ch.ReadData(buf, kSafetyMs)) > 0;) tail.append(reinterpret_cast<char*>(buf), n);
    EXPECT_EQ(tail, "~");
  }
};

// Built in pieces because a NUL in a single literal would end the string. It holds CR LF, CR NUL
// and two 0xFF bytes, which are the sequences Telnet treats specially, so a Telnet session must
// carry them through unchanged.
const std::string kAwkwardBytes = std::string("a\r\n\r", 4) + std::string(1, '\0') + "\xff\xff" + "z";

TEST_F(LinesTest, TelnetPortWithLoginPromptsCarriesData) {
  MapLine("Telnet", "login", "demo", "demo");
  ASSERT_NO_FATAL_FAILURE(StartService());
  driver::DriverChannel ch;
  EXPECT_EQ(Open(ch, "COM5").kind, ReplyKind::kConnected) << service_->Stderr();
  EXPECT_EQ(Echo(ch, kAwkwardBytes), kAwkwardBytes);
  ClosePort(ch);
}

TEST_F(LinesTest, RefusedLoginFailsTheOpen) {
  MapLine("Telnet", "login", "demo", "wrong");
  ASSERT_NO_FATAL_FAILURE(StartService());
  driver::DriverChannel ch;
  // A wrong password must give kOpenFailed followed by kClosed. The raw connect afterwards proves
  // the session released the line, with ConnectWhenFree retrying for up to kSafetyMs.
  EXPECT_EQ(Open(ch, "COM5").kind, ReplyKind::kOpenFailed);
  channel::Reply r;
  ASSERT_TRUE(NextEvent(ch, r));
  EXPECT_EQ(r.kind, ReplyKind::kClosed);
  // The refused line is given back: another client gets it.
  agsim::testing::Client client;
  EXPECT_TRUE(agsim::testing::ConnectWhenFree(client, LinePort("alpha", "login", "raw"), kSafetyMs));
}

TEST_F(LinesTest, RawPortCarriesData) {
  MapLine("Raw", "echo");
  ASSERT_NO_FATAL_FAILURE(StartService());
  driver::DriverChannel ch;
  EXPECT_EQ(Open(ch, "COM5").kind, ReplyKind::kConnected) << service_->Stderr();
  EXPECT_EQ(Echo(ch, kAwkwardBytes), kAwkwardBytes);
  ClosePort(ch);
}

TEST_F(LinesTest, DirectMappingReachesTheHostAndPort) {
  // The ninth element "2" is followed by a host rather than server and line names, and the port is
  // the echo line's raw listener.
  MapPort("COM5", {"IP", "Raw", std::to_string(LinePort("alpha", "echo", "raw")), "1", kUnset,
                   kUnset, kUnset, kUnset, "2", "127.0.0.1"});
  ASSERT_NO_FATAL_FAILURE(StartService());
  driver::DriverChannel ch;
  EXPECT_EQ(Open(ch, "COM5").kind, ReplyKind::kConnected) << service_->Stderr();
  EXPECT_EQ(Echo(ch, "direct"), "direct");
  ClosePort(ch);
}

TEST_F(LinesTest, QenPortCarriesData) {
  // QEN uses port "599" from the mapping itself rather than a port looked up from agsim. A baud
  // rate change is sent inside the connected session before the data.
  MapPort("COM5", {"IP", "QEN", "599", "1", kUnset, kUnset, "demo", "demo", "1", "alpha", "echo",
                   "echo"});
  ASSERT_NO_FATAL_FAILURE(StartService());
  driver::DriverChannel ch;
  EXPECT_EQ(Open(ch, "COM5").kind, ReplyKind::kConnected) << service_->Stderr();
  ASSERT_EQ(ch.SendSetBaudRate(19200), driver::kChannelOk);
  EXPECT_EQ(Echo(ch, kAwkwardBytes), kAwkwardBytes);
  ClosePort(ch);
}

TEST_F(LinesTest, WildcardMappingPassesOverAServerWithNoFreeLine) {
  // Every line of bravo is busy; the first free line that matches is charlie's.
  MapPort("COM5", {"IP", "Raw", std::to_string(LinePort("charlie", "wild3", "raw")), "1", kUnset,
                   kUnset, kUnset, kUnset, "3", "????????", "wild????", "??????????????"});
  ASSERT_NO_FATAL_FAILURE(StartService());
  driver::DriverChannel ch;
  EXPECT_EQ(Open(ch, "COM5").kind, ReplyKind::kConnected) << service_->Stderr();
  EXPECT_EQ(Echo(ch, "found"), "found");
  // The line is in use now: nobody else gets it.
  agsim::testing::Client other;
  int err = 0;
  EXPECT_FALSE(other.Connect(LinePort("charlie", "wild3", "raw"), &err));
  ClosePort(ch);
}

// Reads replies until a modem status of `want` arrives; false if another event or nothing came.
bool WaitForModemStatus(driver::DriverChannel& ch, uint8_t want) {
  // Skips kSent replies and modem statuses of other values. It returns false on the first other
  // event, or when a read fails or hits kSafetyMs.
  channel::Reply r;
  while (ch.ReadReply(r, kSafetyMs) == driver::kChannelOk) {
    if (r.kind == ReplyKind::kModemStatus && r.modem_status == want) return true;
    if (IsEventReply(r)) return false;
  }
  return false;
}

// On the echo line DTR drives DSR and DCD and RTS drives CTS, so the driver's modem-control
// requests come back as the status lines the line reports.
struct ModemRound {
  uint8_t request;
  uint8_t status;
};

TEST_F(LinesTest, TelnetModemControlComesBackAsTheLinesState) {
  MapLine("Telnet", "echo");
  ASSERT_NO_FATAL_FAILURE(StartService());
  driver::DriverChannel ch;
  ASSERT_EQ(Open(ch, "COM5").kind, ReplyKind::kConnected);
  // Until the line reports, the session's own lines: DSR, and CTS from the connect.
  ASSERT_TRUE(WaitForModemStatus(ch, 0x30));
  for (const ModemRound& round : {ModemRound{channel::kReqModemControlB, 0x10},
                                  ModemRound{channel::kReqModemControlD, 0x00},
                                  ModemRound{channel::kReqModemControlA, 0xA0},
                                  ModemRound{channel::kReqModemControlC, 0xB0}}) {
    ASSERT_EQ(ch.SendBareRequest(round.request), driver::kChannelOk);
    EXPECT_TRUE(WaitForModemStatus(ch, round.status)) << int(round.request);
  }
  ClosePort(ch);
}

// QEN reports changes of CTS, RI and DCD (DSR has no place in its status word).
TEST_F(LinesTest, QenModemControlComesBackAsTheLinesState) {
  MapPort("COM5", {"IP", "QEN", "599", "1", kUnset, kUnset, "demo", "demo", "1", "alpha", "echo",
                   "echo"});
  ASSERT_NO_FATAL_FAILURE(StartService());
  driver::DriverChannel ch;
  ASSERT_EQ(Open(ch, "COM5").kind, ReplyKind::kConnected);
  ASSERT_TRUE(WaitForModemStatus(ch, 0xB0));  // CTS and carrier from the open
  // The same four requests as the Telnet test, but the expected values differ: kReqModemControlB
  // gives 0x30 here and 0x10 there.
  for (const ModemRound& round : {ModemRound{channel::kReqModemControlB, 0x30},
                                  ModemRound{channel::kReqModemControlD, 0x20},
                                  ModemRound{channel::kReqModemControlA, 0xA0},
                                  ModemRound{channel::kReqModemControlC, 0xB0}}) {
    ASSERT_EQ(ch.SendBareRequest(round.request), driver::kChannelOk);
    EXPECT_TRUE(WaitForModemStatus(ch, round.status)) << int(round.request);
  }
  ClosePort(ch);
}

TEST_F(LinesTest, ConnectionDroppedByTheServerIsReportedAndCloseStillAnswered) {
  MapLine("Raw", "flaky");
  ASSERT_NO_FATAL_FAILURE(StartService());
  driver::DriverChannel ch;
  ASSERT_EQ(Open(ch, "COM5").kind, ReplyKind::kConnected);
  // 100 bytes go out, but the flaky line echoes only its first 64 and then drops. The service must
  // answer with kStop, deliver those 64 bytes and write a record to stderr and to the event log.
  const std::string data(100, 'd');
  ASSERT_EQ(ch.WriteData({reinterpret_cast<const uint8_t*>(data.data()), data.size()}), 100);
  channel::Reply r;
  ASSERT_TRUE(NextEvent(ch, r));
  EXPECT_EQ(r.kind, ReplyKind::kStop);
  // The 64 bytes the line sent before it dropped reached the application.
  std::string got;
  uint8_t buf[256];
  while (got.size() < 64) {
    const int n = ch.ReadData(buf, kSafetyMs);
    if (n <= 0) break;
    got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
  EXPECT_EQ(got, data.substr(0, 64));
  const std::string stderr_text = service_->Stderr();
  EXPECT_THAT(stderr_text, ::testing::HasSubstr("ORVI2000Service"));
  EXPECT_THAT(stderr_text, ::testing::HasSubstr("Channel : COM5"));
  EXPECT_THAT(stderr_text, ::testing::HasSubstr("Reason  : Network Failure"));
  // The record is written after RepStop.
  EXPECT_THAT(EventLogWith("Reason  : Network Failure"),
              ::testing::HasSubstr("Reason  : Network Failure"));
  ClosePort(ch);
}

TEST_F(LinesTest, ServiceStopDuringASessionTellsTheDriver) {
  MapLine("Telnet", "echo");
  ASSERT_NO_FATAL_FAILURE(StartService());
  driver::DriverChannel ch;
  ASSERT_EQ(Open(ch, "COM5").kind, ReplyKind::kConnected);
  // No ClosePort follows. After SIGTERM the service must send kStop, exit with code 0 and log
  // 'Service Stopped'.
  service_->Signal(SIGTERM);
  channel::Reply r;
  ASSERT_TRUE(NextEvent(ch, r));
  EXPECT_EQ(r.kind, ReplyKind::kStop);
  EXPECT_EQ(service_->WaitExit(kSafetyMs), 0);
  EXPECT_THAT(EventLogWith("'Service Stopped'"), ::testing::HasSubstr("'Service Stopped'"));
}

// ---------------------------------------------------------------- one MiB each way

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
  // The 64-bit FNV-1a offset basis and prime. The hash depends on byte order, so lost, reordered
  // or changed bytes alter it, and a failure prints two numbers rather than a mebibyte.
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

class BulkTest : public LinesTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BulkTest, OneMebibyteOfEveryByteValueComesBackUnchanged) {
  MapLine(GetParam(), "echo");
  ASSERT_NO_FATAL_FAILURE(StartService());
  driver::DriverChannel ch;
  ASSERT_EQ(Open(ch, "COM5").kind, ReplyKind::kConnected);

  std::vector<uint8_t> sent(1 << 20);
  // A fixed seed makes the data the same on every run. The seen check below asserts that all 256
  // byte values occur, NUL and 0xFF included.
  std::mt19937 random(20261212);
  for (uint8_t& b : sent) b = static_cast<uint8_t>(random());
  std::vector<bool> seen(256);
  for (uint8_t b : sent) seen[b] = true;
  ASSERT_EQ(std::count(seen.begin(), seen.end(), true), 256);

  // The driver's three jobs at once: application output, line input, and replies.
  std::atomic<uint64_t> counted{0};
  std::atomic<bool> closed{false};
  // Sums the counts of the kSent replies and stops on kClosed or on a failed read. The total must
  // equal everything written.
  std::thread replies([&] {
    channel::Reply r;
    while (ch.ReadReply(r, kSafetyMs) == driver::kChannelOk) {
      if (r.kind == ReplyKind::kSent) counted += r.count;
      if (r.kind == ReplyKind::kClosed) {
        closed = true;
        return;
      }
    }
  });
  std::thread writer([&] {
    size_t done = 0;
    while (done < sent.size()) {
      const size_t n = std::min<size_t>(4096, sent.size() - done);
      // WriteData may take fewer bytes than offered, so `done` advances by the count it returns. A
      // result of zero or less abandons the rest, which then shows up as a size mismatch.
      const int w = ch.WriteData({sent.data() + done, n});
      if (w <= 0) return;
      done += static_cast<size_t>(w);
    }
  });
  std::vector<uint8_t> got;
  got.reserve(sent.size());
  uint8_t buf[8192];
  // This thread reads while the writer runs, so the echoed data keeps draining. The loop ends once
  // all bytes are back, or on a failed or timed-out read.
  while (got.size() < sent.size()) {
    const int n = ch.ReadData(buf, kSafetyMs);
    if (n <= 0) break;
    got.insert(got.end(), buf, buf + n);
  }
  // The writer is joined before the close so that the close follows all the data. The replies
  // thread is joined after the close, once it has seen kClosed or its read has ended.
  writer.join();
  ASSERT_EQ(ch.SendClosePort(), driver::kChannelOk);
  replies.join();

  EXPECT_EQ(got.size(), sent.size());
  EXPECT_EQ(Fnv1a(got), Fnv1a(sent));
  EXPECT_TRUE(closed);
  EXPECT_EQ(counted.load(), sent.size());
}

INSTANTIATE_TEST_SUITE_P(Protocols, BulkTest, ::testing::Values("Telnet", "Raw"));

}  // namespace
}  // namespace orvi::e2e
