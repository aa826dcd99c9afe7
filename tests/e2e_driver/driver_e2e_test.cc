// An application on COM5 through ORVIDriver and ORVI2KService to agsim's lines and to
// ser2net, all real, on loopback.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <fstream>
#include <functional>

#include "tests/e2e_driver/driver_e2e_fixture.h"

namespace orvi::driver::e2e {
namespace {

using testing::PatternBytes;
using testing::ReadBytes;
using testing::WriteAll;

// The far device's termios once `done` holds for it; false when it never did within the bound.
bool WaitFarTermios(const std::string& path, const std::function<bool(const termios&)>& done) {
  platform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK));
  if (!fd) return false;
  const int64_t end = testing::NowMs() + kSafetyMs;
  termios t{};
  while (testing::NowMs() < end) {
    if (tcgetattr(fd.Get(), &t) == 0 && done(t)) return true;
    usleep(20000);
  }
  return false;
}

struct ProtocolCase {
  const char* protocol;
  const char* line;
};

void PrintTo(const ProtocolCase& c, std::ostream* os) { *os << c.protocol; }

class RoundTrip : public DriverE2eTest, public ::testing::WithParamInterface<ProtocolCase> {};

TEST_P(RoundTrip, EveryByteValueBothWaysComesBackWhole) {
  MapLine("COM5", GetParam().protocol, GetParam().line);
  ASSERT_NO_FATAL_FAILURE(StartAll());
  App app;
  ASSERT_TRUE(app.Open(driver_.Link("COM5")));
  const Bytes sent = PatternBytes(65536, 7);
  const Bytes back = EchoThrough(app, sent);
  EXPECT_EQ(back.size(), sent.size()) << Logs();
  EXPECT_EQ(Fnv1a(back), Fnv1a(sent));
  app.Close();
}

INSTANTIATE_TEST_SUITE_P(Lines, RoundTrip,
                         ::testing::Values(ProtocolCase{"Telnet", "echo"},
                                           ProtocolCase{"Raw", "echo2"}),
                         [](const auto& info) { return std::string(info.param.protocol); });

TEST_F(DriverE2eTest, RateAndStopBitsReachTheFarDeviceAndBytesFlowBothWays) {
  MapLine("COM5", "Telnet", "pty");
  ASSERT_NO_FATAL_FAILURE(StartAll());
  const std::string far = agsim_->PtyPath("alpha", "pty");
  ASSERT_FALSE(far.empty()) << agsim_->ports_text();
  App app;
  ASSERT_TRUE(app.Open(driver_.Link("COM5")));
  ASSERT_TRUE(app.SetRate(B19200, CSTOPB));
  EXPECT_TRUE(WaitFarTermios(far, [](const termios& t) {
    return cfgetospeed(&t) == B19200 && (t.c_cflag & CSTOPB) != 0;
  })) << Logs();
  ASSERT_TRUE(app.SetRate(B57600, 0, CSTOPB));
  EXPECT_TRUE(WaitFarTermios(far, [](const termios& t) {
    return cfgetospeed(&t) == B57600 && (t.c_cflag & CSTOPB) == 0;
  })) << Logs();

  App far_end;
  ASSERT_TRUE(far_end.Open(far, O_NONBLOCK));
  termios raw{};
  ASSERT_EQ(tcgetattr(far_end.fd(), &raw), 0);
  cfmakeraw(&raw);
  cfsetspeed(&raw, B57600);
  ASSERT_EQ(tcsetattr(far_end.fd(), TCSANOW, &raw), 0);
  const Bytes up = PatternBytes(4096, 8);
  ASSERT_TRUE(app.Write(up));
  EXPECT_EQ(Fnv1a(far_end.Read(up.size())), Fnv1a(up));
  const Bytes down = PatternBytes(4096, 9);
  ASSERT_TRUE(far_end.Write(down));
  EXPECT_EQ(Fnv1a(app.Read(down.size())), Fnv1a(down));
}

TEST_F(DriverE2eTest, CloseAndReopenTenTimes) {
  MapLine("COM5", "Telnet", "echo");
  ASSERT_NO_FATAL_FAILURE(StartAll());
  for (int round = 0; round < 10; ++round) {
    App app;
    ASSERT_TRUE(app.Open(driver_.Link("COM5"))) << round;
    const std::string text = "round " + std::to_string(round) + "\r\n";
    const Bytes sent(text.begin(), text.end());
    EXPECT_EQ(EchoThrough(app, sent), sent) << round << "\n" << Logs();
  }
}

TEST_F(DriverE2eTest, AnUnmappedPortIsHungUpAtOnceAndOpensOnceMapped) {
  ASSERT_EQ(common::CreatePortKey("COM6", 0, 0), reg::ERROR_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(StartAll());
  App app;
  ASSERT_TRUE(app.Open(driver_.Link("COM6")));
  EXPECT_TRUE(app.HungUp()) << Logs();
  app.Close();

  MapLine("COM6", "Telnet", "echo");
  App again;
  ASSERT_TRUE(again.Open(driver_.Link("COM6")));
  const Bytes sent = {'m', 'a', 'p', 'p', 'e', 'd'};
  EXPECT_EQ(EchoThrough(again, sent), sent) << Logs();
}

TEST_F(DriverE2eTest, ThePortIsHungUpWhenTheServiceStopsAndServesAgainAfterItsRestart) {
  MapLine("COM5", "Telnet", "echo");
  ASSERT_NO_FATAL_FAILURE(StartAll());
  App app;
  ASSERT_TRUE(app.Open(driver_.Link("COM5")));
  const Bytes sent = {'b', 'e', 'f', 'o', 'r', 'e'};
  ASSERT_EQ(EchoThrough(app, sent), sent) << Logs();

  StopService();
  EXPECT_TRUE(app.HungUp()) << Logs();
  App while_stopped;
  ASSERT_TRUE(while_stopped.Open(driver_.Link("COM5")));
  EXPECT_TRUE(while_stopped.HungUp()) << Logs();

  ASSERT_NO_FATAL_FAILURE(StartService());
  App after;
  ASSERT_TRUE(after.Open(driver_.Link("COM5")));
  const Bytes again = {'a', 'f', 't', 'e', 'r'};
  EXPECT_EQ(EchoThrough(after, again), again) << Logs();
}

// ser2net serving a pty as its serial device, RFC 2217 on a loopback port.
class Ser2net {
 public:
  Ser2net(const TempRoot& root, const std::string& device) {
    for (int attempt = 0; attempt < 3 && port_ == 0; ++attempt) {
      const uint16_t port = FreePort();
      const std::string config = root / "ser2net.yaml";
      std::ofstream(config) << "connection: &com\n"
                            << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
                            << "  connector: serialdev," << device << ",9600n81,local\n"
                            << "  options:\n"
                            << "    mdns: false\n";
      ChildProcess::Options o;
      o.stderr_path = root / "ser2net.log";
      process_ = std::make_unique<ChildProcess>(
          "/usr/sbin/ser2net",
          std::vector<std::string>{"-n", "-d", "-u", "-c", config, "-P", root / "ser2net.pid"}, o);
      const int64_t end = testing::NowMs() + kSafetyMs;
      while (testing::NowMs() < end && process_->Running()) {
        if (Listening(port)) {
          port_ = port;
          break;
        }
        usleep(20000);
      }
    }
  }
  uint16_t port() const { return port_; }

 private:
  static uint16_t FreePort() {
    platform::UniqueFd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(s.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 0;
    if (getsockname(s.Get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
  }
  // Whether something listens, seen in the kernel's table without connecting (a connection
  // would take ser2net's one client slot).
  static bool Listening(uint16_t port) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    while (std::getline(tcp, line)) {
      if (line.find(local) != std::string::npos && line.find(" 0A ") != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  std::unique_ptr<ChildProcess> process_;
  uint16_t port_ = 0;
};

TEST_F(DriverE2eTest, Rfc2217ToSer2netCarriesTheRateAndTheBytes) {
  if (access("/usr/sbin/ser2net", X_OK) != 0) GTEST_SKIP() << "ser2net is not installed";
  // The far device: a pty whose slave ser2net opens; the test holds the master.
  platform::UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK));
  ASSERT_TRUE(master.Valid());
  ASSERT_EQ(grantpt(master.Get()), 0);
  ASSERT_EQ(unlockpt(master.Get()), 0);
  const std::string device = ptsname(master.Get());
  // Held so the device stays up between ser2net's opens.
  App hold;
  ASSERT_TRUE(hold.Open(device, O_NONBLOCK));
  termios raw{};
  ASSERT_EQ(tcgetattr(hold.fd(), &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(hold.fd(), TCSANOW, &raw), 0);

  Ser2net ser2net(root_, device);
  ASSERT_NE(ser2net.port(), 0) << testing::ReadWholeFile(root_ / "ser2net.log");
  MapDirect("COM5", ser2net.port());
  ASSERT_NO_FATAL_FAILURE(StartAll());
  App app;
  ASSERT_TRUE(app.Open(driver_.Link("COM5")));
  ASSERT_TRUE(app.SetRate(B38400));
  EXPECT_TRUE(WaitFarTermios(device, [](const termios& t) { return cfgetospeed(&t) == B38400; }))
      << Logs() << testing::ReadWholeFile(root_ / "ser2net.log");

  const Bytes up = PatternBytes(8192, 10);
  ASSERT_TRUE(app.Write(up));
  EXPECT_EQ(Fnv1a(ReadBytes(master.Get(), up.size())), Fnv1a(up)) << Logs();
  const Bytes down = PatternBytes(8192, 11);
  ASSERT_TRUE(WriteAll(master.Get(), down));
  EXPECT_EQ(Fnv1a(app.Read(down.size())), Fnv1a(down)) << Logs();
}

// pyserial, Debian's, as an application of its own.
class Pyserial : public DriverE2eTest {
 protected:
  int RunScript(const std::string& script, const std::vector<std::string>& extra_env,
                std::string* output, const std::vector<std::string>& args = {}) {
    std::vector<std::string> env = {"ORVI_ROOT=" + root_.path()};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<std::string> argv = {testing::SourceDir() + "/tests/e2e_driver/" + script,
                                     driver_.Link("COM5")};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess::Options o;
    o.env = env;
    o.stdout_path = root_ / "script.out";
    o.stderr_path = root_ / "script.err";
    ChildProcess child("/usr/bin/python3", argv, o);
    // Twenty opens with the open wait of 2000 ms each take 40 s and more.
    const int code = child.WaitExit(180000);
    *output = testing::ReadWholeFile(o.stdout_path) + testing::ReadWholeFile(o.stderr_path);
    return code;
  }
  void SetUp() override {
    DriverE2eTest::SetUp();
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  }
};

TEST_F(Pyserial, OpensConfiguresWritesAndReads) {
  MapLine("COM5", "Telnet", "pty");
  ASSERT_NO_FATAL_FAILURE(StartAll());
  // The far device answers every byte with itself.
  const std::string far = agsim_->PtyPath("alpha", "pty");
  App far_end;
  ASSERT_TRUE(far_end.Open(far, O_NONBLOCK));
  termios raw{};
  ASSERT_EQ(tcgetattr(far_end.fd(), &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(far_end.fd(), TCSANOW, &raw), 0);
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    while (!stop) {
      pollfd p{far_end.fd(), POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      uint8_t buffer[4096];
      const ssize_t n = read(far_end.fd(), buffer, sizeof buffer);
      if (n > 0) WriteAll(far_end.fd(), Bytes(buffer, buffer + n));
    }
  });
  std::string output;
  const int code = RunScript("pyserial_round_trip.py", {}, &output);
  stop = true;
  echo.join();
  EXPECT_EQ(code, 0) << output << Logs();
  EXPECT_NE(output.find("pyserial round trip: ok"), std::string::npos) << output;
  // The script's last rate is the far device's.
  EXPECT_TRUE(WaitFarTermios(far, [](const termios& t) { return cfgetospeed(&t) == B115200; }))
      << Logs();
}

// A serial test program on COM5 mapped to an echo line.
struct ScriptCase {
  const char* name;
  const char* script;
  std::vector<std::string> args = {};
  bool preload = true;           // run under the preload library
  bool open_wait_zero = false;   // else the port's default open wait of 2000 ms
  bool passes = true;            // exit code 0 and `passed` in the output; else neither
  const char* passed = "loopback plug: all checks passed";
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

const ScriptCase kScriptCases[] = {
    {.name = "LoopbackPlugChecksPassUnderThePreloadLibrary", .script = "loopback_plug.py"},
    {.name = "LoopbackPlugChecksFailWithoutIt", .script = "loopback_plug.py", .preload = false,
     .passes = false},
    // A short serial test run twenty times in a row: open, write HELLO, read it back within
    // 1 s. Under the preload library the open waits for the connection (the port's open wait
    // of 2000 ms included); without it the line must be ready at once, which an open wait of 0
    // gives.
    {.name = "HelloComesBackOnEachOfTwentyOpensUnderThePreloadLibrary",
     .script = "hello_opens.py", .args = {"20"}, .passed = "hello: 20 of 20"},
    // With no wait before the connect, each open's connect may come before agsim has seen the
    // previous session's close; the echo line accepts while in use and is handed over at once.
    {.name = "HelloComesBackOnEachOfTwentyOpensWithoutItWhenOpenWaitIsZero",
     .script = "hello_opens.py", .args = {"20"}, .preload = false, .open_wait_zero = true,
     .passed = "hello: 20 of 20"},
    // Open, write, close twenty times without a pause, then an ordinary open: it works at once.
    {.name = "TwentyTightCyclesThenAnOrdinaryOpen", .script = "short_cycles.py",
     .args = {"20", "0"}, .open_wait_zero = true},
    // Six opens that write a byte and close after 0.5 s, earlier sessions still opening or
    // closing, then an ordinary pyserial open under the library: it opens, and its modem lines
    // work.
    {.name = "ShortCyclesThenAnOrdinaryOpenWithItsModemLines", .script = "short_cycles.py",
     .args = {"6", "0.5"}},
};

class PyserialScript : public Pyserial, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(PyserialScript, Runs) {
  const ScriptCase& c = GetParam();
  MapLine("COM5", "Telnet", "echo");
  if (c.open_wait_zero) {
    ASSERT_NO_FATAL_FAILURE(SetOpenWait("COM5", 0));
  }
  ASSERT_NO_FATAL_FAILURE(StartAll());
  std::vector<std::string> env;
  if (c.preload) env.push_back("LD_PRELOAD=" + testing::PreloadLibrary());
  std::string output;
  const int code = RunScript(c.script, env, &output, c.args);
  if (c.passes) {
    EXPECT_EQ(code, 0) << output << Logs();
    EXPECT_NE(output.find(c.passed), std::string::npos) << output;
  } else {
    EXPECT_NE(code, 0) << output;
    EXPECT_EQ(output.find(c.passed), std::string::npos) << output;
  }
}

INSTANTIATE_TEST_SUITE_P(Pyserial, PyserialScript, ::testing::ValuesIn(kScriptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Two applications open the port one second apart, each writes 4 bytes and closes, while the
// line is still being connected: the first one's bytes, already with the service, may go out
// in its own session; the second one never had a session, so its bytes go nowhere; and a later
// session's line gets that session's bytes alone. The driver says what it dropped.
TEST_F(DriverE2eTest, BytesOfClosedApplicationsNeverReachALaterSession) {
  MapLine("COM5", "Telnet", "pty");
  ASSERT_NO_FATAL_FAILURE(StartAll());
  const std::string far = agsim_->PtyPath("alpha", "pty");
  ASSERT_FALSE(far.empty()) << agsim_->ports_text();
  App far_end;
  ASSERT_TRUE(far_end.Open(far, O_NONBLOCK));
  termios raw{};
  ASSERT_EQ(tcgetattr(far_end.fd(), &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(far_end.fd(), TCSANOW, &raw), 0);
  for (const char* bytes : {"AAAA", "BBBB"}) {
    App app;
    ASSERT_TRUE(app.Open(driver_.Link("COM5")));
    ASSERT_TRUE(app.Write(Bytes(bytes, bytes + 4)));
    app.Close();
    usleep(1000000);
  }
  EXPECT_TRUE(driver_.WaitStatus("COM5", "session: idle")) << Logs();
  const Bytes earlier = ReadBytes(far_end.fd(), 64, 500);
  const std::string before(earlier.begin(), earlier.end());
  EXPECT_EQ(before.find('B'), std::string::npos) << before;

  App later;
  ASSERT_TRUE(later.Open(driver_.Link("COM5")));
  ASSERT_TRUE(later.Write({'n', 'e', 'w'}));
  const Bytes got = ReadBytes(far_end.fd(), 3, kSafetyMs);
  EXPECT_EQ(std::string(got.begin(), got.end()), "new") << Logs();
  EXPECT_TRUE(ReadBytes(far_end.fd(), 1, 300).empty());
  EXPECT_NE(driver_.Log().find("4 more bytes of the closed application dropped"),
            std::string::npos)
      << Logs();
}

// An application fills a line that does not read and closes; its session gives up after the
// closing wait, and the port is mapped to another line. The next application's line gets its
// bytes alone: nothing of the old application's rest, and the driver says how much it dropped.
TEST_F(DriverE2eTest, TheRestOfAGivenUpSessionNeverReachesTheNextLine) {
  // A line that never reads: a listener with a small receive buffer whose connection nobody
  // accepts.
  platform::UniqueFd deaf(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(deaf.Valid());
  const int small = 2048;
  ASSERT_EQ(setsockopt(deaf.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(deaf.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t length = sizeof addr;
  ASSERT_EQ(getsockname(deaf.Get(), reinterpret_cast<sockaddr*>(&addr), &length), 0);
  ASSERT_EQ(listen(deaf.Get(), 4), 0);
  // Raw: a Telnet session takes (and loses) what the network does not accept; a Raw one leaves
  // it on DataWrite, unconfirmed.
  MapPort("COM5", {"IP", "Raw", std::to_string(ntohs(addr.sin_port)), "1", kUnset, kUnset, kUnset,
                   kUnset, "2", "127.0.0.1"});
  ASSERT_NO_FATAL_FAILURE(StartAll());
  {
    App app;
    ASSERT_TRUE(app.Open(driver_.Link("COM5"), O_NONBLOCK));
    ASSERT_TRUE(driver_.WaitStatus("COM5", "session: connected")) << Logs();
    // Writes until everything on the way is full for a second.
    const Bytes chunk = PatternBytes(4096, 12);
    int64_t quiet_since = testing::NowMs();
    const int64_t end = testing::NowMs() + kSafetyMs;
    while (testing::NowMs() - quiet_since < 1000 && testing::NowMs() < end) {
      if (write(app.fd(), chunk.data(), chunk.size()) > 0) {
        quiet_since = testing::NowMs();
      } else {
        usleep(10000);
      }
    }
    app.Close();
  }
  // The closing wait (30 s) runs out.
  ASSERT_TRUE(driver_.WaitStatus("COM5", "session: idle", 60000)) << Logs();
  EXPECT_NE(driver_.Log().find("dropped"), std::string::npos) << Logs();

  MapLine("COM5", "Telnet", "echo");
  App next;
  ASSERT_TRUE(next.Open(driver_.Link("COM5")));
  ASSERT_TRUE(next.Write({'f', 'r', 'e', 's', 'h'}));
  EXPECT_EQ(next.Read(5, kSafetyMs), (Bytes{'f', 'r', 'e', 's', 'h'})) << Logs();
  EXPECT_TRUE(next.Read(1, 500).empty());
}

}  // namespace
}  // namespace orvi::driver::e2e
