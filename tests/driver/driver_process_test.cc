// The real ORVIDriver against a service played by the test: what an application's opens,
// settings, bytes and closes put on the pipes, and what the service's replies do to the
// application.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "common/port_keys.h"
#include "common/registry_paths.h"
#include "common/serial_device_map.h"
#include "platform/paths.h"
#include "tests/support/driver_run_test.h"

// The kernel's termios2, which <termios.h> does not declare; TCGETS2 and TCSETS2 use it.
struct termios2 {
  tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
  cc_t c_line;
  cc_t c_cc[19];
  speed_t c_ispeed, c_ospeed;
};

namespace orvi::driver::testing {
namespace {

constexpr tcflag_t kBother = 0x00001000;

// Entries of the serial device map: name=data, in store order.
std::vector<std::string> DeviceMap() {
  std::vector<std::string> out;
  common::EnumSerialCommEntries([&](const char* name, const char* com) {
    out.push_back(std::string(name) + "=" + com);
    return true;
  });
  return out;
}

using DriverProcessTest = DriverRunTest;

TEST_F(DriverProcessTest, PortsLinksAndDeviceMapWhileRunningAndNothingAfter) {
  ASSERT_EQ(common::CreatePortKey("COM10", 0, 0), reg::ERROR_SUCCESS);
  // A left-over of a driver that did not end cleanly.
  ASSERT_EQ(common::AddSerialCommEntry("COM7"), reg::ERROR_SUCCESS);
  ASSERT_TRUE(driver_.Start()) << driver_.Log();

  for (const char* port : {"COM5", "COM10"}) {
    const std::string target = driver_.LinkTarget(port);
    EXPECT_EQ(target.rfind("/dev/pts/", 0), 0u) << port << " -> " << target;
    struct stat st {};
    ASSERT_EQ(stat(driver_.Link(port).c_str(), &st), 0) << port;
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << port;
  }
  EXPECT_NE(driver_.LinkTarget("COM5"), driver_.LinkTarget("COM10"));
  EXPECT_EQ(DeviceMap(), (std::vector<std::string>{"ORVI10=COM10", "ORVI5=COM5"}));

  int code = -1;
  const std::string status = driver_.Status({"COM5"}, &code);
  EXPECT_EQ(code, 0) << status;
  EXPECT_NE(status.find("session: idle"), std::string::npos) << status;
  EXPECT_NE(status.find(driver_.LinkTarget("COM5")), std::string::npos) << status;
  const std::string all = driver_.Status({}, &code);
  EXPECT_EQ(code, 0) << all;
  EXPECT_NE(all.find("COM10: "), std::string::npos) << all;
  EXPECT_NE(all.find("COM5: "), std::string::npos) << all;
  const std::string unknown = driver_.Status({"COM9"}, &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(unknown.find("no such port"), std::string::npos) << unknown;

  // A second driver on the same root refuses to start and leaves the first one's ports alone.
  int second = -1;
  const std::string refused =
      RunToEnd(DriverProgram(), {}, {"ORVI_ROOT=" + root_.path()}, &second, root_.path());
  EXPECT_EQ(second, 2) << refused;
  EXPECT_NE(refused.find("another ORVIDriver"), std::string::npos) << refused;
  EXPECT_FALSE(driver_.LinkTarget("COM5").empty());

  EXPECT_EQ(driver_.Stop(), 0) << driver_.Log();
  EXPECT_TRUE(driver_.LinkTarget("COM5").empty());
  EXPECT_TRUE(driver_.LinkTarget("COM10").empty());
  EXPECT_TRUE(DeviceMap().empty());
  const std::string after = driver_.Status({"COM5"}, &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(after.find("not running"), std::string::npos) << after;
}

TEST_F(DriverProcessTest, HelpAndVersion) {
  int code = -1;
  const std::string help = RunToEnd(DriverProgram(), {"--help"}, {}, &code, root_.path());
  EXPECT_EQ(code, 0);
  EXPECT_NE(help.find("Usage: ORVIDriver"), std::string::npos);
  EXPECT_NE(help.find("LD_PRELOAD"), std::string::npos);
  const std::string version = RunToEnd(DriverProgram(), {"--version"}, {}, &code, root_.path());
  EXPECT_EQ(code, 0);
  EXPECT_EQ(version.rfind("ORVIDriver ", 0), 0u) << version;
  RunToEnd(DriverProgram(), {"--bogus"}, {}, &code, root_.path());
  EXPECT_EQ(code, 2);
}

TEST_F(DriverProcessTest, BytesBothWaysWithRepSentAndModemStatusShown) {
  ASSERT_NO_FATAL_FAILURE(OpenConnected());
  ASSERT_TRUE(session_->Reply({0x44, 0xB0}));
  EXPECT_TRUE(driver_.WaitStatus("COM5", "modem status: 0xB0 (CTS DSR DCD)"))
      << driver_.Status({"COM5"});
  EXPECT_NE(driver_.Status({"COM5"}).find("session: connected"), std::string::npos);

  const Bytes up = PatternBytes(300000, 1);
  const Bytes down = PatternBytes(200000, 2);
  std::thread app_writer([&] { EXPECT_TRUE(app_.Write(up)); });
  std::thread service_reader([&] {
    Bytes got;
    while (got.size() < up.size()) {
      const size_t want = std::min<size_t>(4096, up.size() - got.size());
      Bytes piece = ReadBytes(session_->data_write.Get(), want);
      if (piece.empty()) break;
      got.insert(got.end(), piece.begin(), piece.end());
      session_->ReplySent(static_cast<uint32_t>(piece.size()));
    }
    EXPECT_TRUE(got == up) << "application bytes differ after " << got.size();
  });
  ASSERT_TRUE(session_->SendLineBytes(down));
  const Bytes read = app_.Read(down.size(), 30000);
  EXPECT_TRUE(read == down) << "line bytes differ: " << read.size() << " of " << down.size();
  app_writer.join();
  service_reader.join();
  EXPECT_TRUE(driver_.WaitStatus("COM5", "bytes: 300000 to the line, 200000 from the line"))
      << driver_.Status({"COM5"});

  app_.Close();
  EXPECT_EQ(session_->Requests(1), (Bytes{0x71}));
  ASSERT_TRUE(session_->AnswerClose());
  EXPECT_TRUE(driver_.WaitStatus("COM5", "session: idle"));
}

// Line data full of the byte that also ends a session (0x7E): a read that ends on it makes the
// driver take the replies waiting before it takes the bytes, and what it holds meanwhile moves
// on to the application; every byte must still arrive whole and in order.
TEST_F(DriverProcessTest, LineBytesEndingLikeTheEndOfASessionArriveWhole) {
  ASSERT_NO_FATAL_FAILURE(OpenConnected());
  Bytes down = PatternBytes(4 << 20, 21);
  for (size_t i = 0; i < down.size(); i += 2) down[i] = 0x7E;
  // Replies keep coming meanwhile, as a Raw session's modem status does on every pass.
  std::atomic<bool> done{false};
  std::thread service_writer([&] {
    EXPECT_TRUE(WriteAll(session_->data_read.Get(), down, 60000));
    done = true;
  });
  std::thread status_writer([&] {
    while (!done) {
      session_->Reply({0x44, 0x30});
      usleep(200);
    }
  });
  // The application reads in small helpings, so the driver holds bytes when the next come.
  Bytes got;
  const int64_t end = NowMs() + 60000;
  while (got.size() < down.size() && NowMs() < end) {
    pollfd p{app_.fd(), POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) continue;
    uint8_t piece[1000];
    const ssize_t n = read(app_.fd(), piece, sizeof piece);
    if (n <= 0) break;
    got.insert(got.end(), piece, piece + n);
    usleep(50);
  }
  service_writer.join();
  status_writer.join();
  EXPECT_TRUE(got == down) << got.size() << " of " << down.size() << " bytes";
}

TEST_F(DriverProcessTest, TermiosChangesAndFlushesBecomeRequests) {
  ASSERT_NO_FATAL_FAILURE(OpenConnected());
  struct Step {
    const char* what;
    std::function<bool(App&)> act;
    Bytes expected;
  };
  const Step steps[] = {
      {"19200 and two stop bits", [](App& a) { return a.SetRate(B19200, CSTOPB); },
       {0x02, 0x00, 0x4B, 0x00, 0x00, 0x03, 8, 1, 0}},
      {"one stop bit again", [](App& a) { return a.SetRate(B19200, 0, CSTOPB); },
       {0x03, 8, 0, 0}},
      {"tcflush of input", [](App& a) { return tcflush(a.fd(), TCIFLUSH) == 0; }, {0x07}},
      {"tcflush of output", [](App& a) { return tcflush(a.fd(), TCOFLUSH) == 0; }, {0x06}},
      {"rate 0 drops DTR and RTS", [](App& a) { return a.SetRate(B0); }, {0x74, 0x75}},
      {"back to 19200 raises them", [](App& a) { return a.SetRate(B19200); }, {0x04, 0x05}},
      // The pty keeps 8 data bits and no parity, so only the rate reaches the service.
      {"7E1 without the preload library",
       [](App& a) { return a.SetRate(B38400, CS7 | PARENB, CSIZE); },
       {0x02, 0x00, 0x96, 0x00, 0x00}},
      {"a rate without a B constant",
       [](App& a) {
         termios2 t{};
         if (ioctl(a.fd(), TCGETS2, &t) != 0) return false;
         t.c_cflag = (t.c_cflag & ~CBAUD) | kBother;
         t.c_ospeed = t.c_ispeed = 250000;
         return ioctl(a.fd(), TCSETS2, &t) == 0;
       },
       {0x02, 0x90, 0xD0, 0x03, 0x00}},
      {"an application that clears every local flag is still heard",
       [](App& a) {
         termios t{};
         if (tcgetattr(a.fd(), &t) != 0) return false;
         t.c_lflag = 0;
         return tcsetattr(a.fd(), TCSANOW, &t) == 0;
       },
       {}},
      {"... at its next change", [](App& a) { return a.SetRate(B57600); },
       {0x02, 0x00, 0xE1, 0x00, 0x00}},
  };
  for (const auto& step : steps) {
    ASSERT_TRUE(step.act(app_)) << step.what << ": " << std::strerror(errno);
    if (step.expected.empty()) continue;
    EXPECT_EQ(session_->Requests(step.expected.size()), step.expected) << step.what;
  }
  // Nothing else came along the way: the next request is the close.
  app_.Close();
  EXPECT_EQ(session_->Requests(1), (Bytes{0x71}));
}

TEST_F(DriverProcessTest, BytesWaitBehindARequestTheServiceHasNotReadYet) {
  ASSERT_NO_FATAL_FAILURE(OpenConnected());
  ASSERT_EQ(tcflush(app_.fd(), TCIFLUSH), 0);
  const Bytes after = {'a', 'f', 't', 'e', 'r'};
  ASSERT_TRUE(app_.Write(after));
  // A status answer comes after the driver has taken the bytes from the pty (ports are served
  // before the control socket in each pass).
  ASSERT_NE(driver_.Status({"COM5"}).find("session: connected"), std::string::npos);
  Bytes early(16);
  EXPECT_EQ(recv(session_->data_write.Get(), early.data(), early.size(), MSG_DONTWAIT), -1)
      << "the bytes overtook the purge";
  EXPECT_EQ(session_->Requests(1), (Bytes{0x07}));
  EXPECT_EQ(session_->AppBytes(after.size()), after);
}

TEST_F(DriverProcessTest, LastCloseSendsTheRestWaitsForRepSentThenClosesAndReopens) {
  ASSERT_NO_FATAL_FAILURE(OpenConnected());
  const Bytes tail = PatternBytes(9000, 3);
  ASSERT_TRUE(app_.Write(tail));
  app_.Close();
  EXPECT_TRUE(session_->AppBytes(tail.size()) == tail);
  // Everything is read but nothing confirmed: no close yet.
  EXPECT_TRUE(session_->WaitingRequests().empty());
  ASSERT_TRUE(session_->ReplySent(5000));
  ASSERT_TRUE(session_->ReplySent(4000));
  EXPECT_EQ(session_->Requests(1), (Bytes{0x71}));
  EXPECT_TRUE(driver_.WaitStatus("COM5", "session: closing"));
  ASSERT_TRUE(session_->AnswerClose());
  EXPECT_TRUE(driver_.WaitStatus("COM5", "session: idle"));

  // Line bytes the application never read are not kept for the next one.
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(app_.Open(driver_.Link("COM5"))) << round;
    auto next = service_.AcceptSet();
    ASSERT_NE(next, nullptr) << round;
    EXPECT_EQ(next->Requests(DefaultOpenBatch("COM5").size()), DefaultOpenBatch("COM5"));
    ASSERT_TRUE(next->Reply({0x40}));
    ASSERT_TRUE(next->SendLineBytes({'o', 'l', 'd'}));
    // They have reached the port, unread, when the application closes it.
    pollfd p{app_.fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1) << round;
    const Bytes fresh = {'r', static_cast<uint8_t>('0' + round)};
    if (round > 0) {
      // The previous round's unread "old" must not show up first.
      ASSERT_TRUE(next->SendLineBytes(fresh));
      EXPECT_EQ(app_.Read(5), (Bytes{'o', 'l', 'd', fresh[0], fresh[1]})) << round;
    }
    app_.Close();
    EXPECT_EQ(next->Requests(1), (Bytes{0x71})) << round;
    ASSERT_TRUE(next->AnswerClose());
    EXPECT_TRUE(driver_.WaitStatus("COM5", "session: idle"));
  }
}

TEST_F(DriverProcessTest, BytesWrittenRightAfterAReopenGoToTheNewSession) {
  ASSERT_NO_FATAL_FAILURE(OpenConnected());
  for (int round = 0; round < 20; ++round) {
    app_.Close();
    ASSERT_TRUE(app_.Open(driver_.Link("COM5")));
    const Bytes sent = {'n', static_cast<uint8_t>(round)};
    ASSERT_TRUE(app_.Write(sent));
    // The old session closes with none of them: they would be on its DataWrite before the
    // close request.
    EXPECT_EQ(session_->Requests(1), (Bytes{0x71})) << round;
    Bytes stray(16);
    EXPECT_EQ(recv(session_->data_write.Get(), stray.data(), stray.size(), MSG_DONTWAIT), -1)
        << round;
    ASSERT_TRUE(session_->AnswerClose());
    session_ = service_.AcceptSet();
    ASSERT_NE(session_, nullptr) << round;
    ASSERT_EQ(session_->Requests(DefaultOpenBatch("COM5").size()), DefaultOpenBatch("COM5"));
    ASSERT_TRUE(session_->Reply({0x40}));
    EXPECT_EQ(session_->AppBytes(sent.size()), sent) << round;
    ASSERT_TRUE(session_->ReplySent(static_cast<uint32_t>(sent.size())));
  }
}

TEST_F(DriverProcessTest, OpenFailedHangsUpAndThePortOpensAgain) {
  ASSERT_TRUE(driver_.Start()) << driver_.Log();
  const std::string first_pts = driver_.LinkTarget("COM5");
  ASSERT_TRUE(app_.Open(driver_.Link("COM5")));
  auto s = service_.AcceptSet();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->Requests(DefaultOpenBatch("COM5").size()), DefaultOpenBatch("COM5"));
  ASSERT_TRUE(s->Reply({0x41, 0x7E}));
  ASSERT_TRUE(s->SendLineBytes({0x7E}));
  s->Close();
  EXPECT_TRUE(app_.HungUp());
  const uint8_t b = 'x';
  EXPECT_EQ(write(app_.fd(), &b, 1), -1);
  EXPECT_TRUE(driver_.WaitStatus("COM5", "session: idle"));
  EXPECT_TRUE(driver_.WaitLink("COM5", true, first_pts));

  App again;
  ASSERT_TRUE(again.Open(driver_.Link("COM5")));
  auto s2 = service_.AcceptSet();
  ASSERT_NE(s2, nullptr);
  EXPECT_EQ(s2->Requests(DefaultOpenBatch("COM5").size()), DefaultOpenBatch("COM5"));
  ASSERT_TRUE(s2->Reply({0x40}));
  ASSERT_TRUE(s2->SendLineBytes({'o', 'k'}));
  EXPECT_EQ(again.Read(2), (Bytes{'o', 'k'}));
}

TEST_F(DriverProcessTest, NoServiceHangsTheOpenUpAtOnce) {
  service_.Stop();
  ASSERT_TRUE(driver_.Start()) << driver_.Log();
  const std::string first_pts = driver_.LinkTarget("COM5");
  ASSERT_TRUE(app_.Open(driver_.Link("COM5")));
  EXPECT_TRUE(app_.HungUp());
  EXPECT_TRUE(driver_.WaitLink("COM5", true, first_pts));
  EXPECT_NE(driver_.Log().find("cannot reach the service"), std::string::npos) << driver_.Log();

  FakeService back(root_ / "run");
  ASSERT_TRUE(back.ok());
  App again;
  ASSERT_TRUE(again.Open(driver_.Link("COM5")));
  auto s = back.AcceptSet();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Requests(DefaultOpenBatch("COM5").size()), DefaultOpenBatch("COM5"));
}

TEST_F(DriverProcessTest, RepStopHangsUpAndClosesThePort) {
  ASSERT_NO_FATAL_FAILURE(OpenConnected());
  const std::string first_pts = driver_.LinkTarget("COM5");
  ASSERT_TRUE(session_->Reply({0x70}));
  EXPECT_TRUE(app_.HungUp());
  EXPECT_EQ(session_->Requests(1), (Bytes{0x71}));
  ASSERT_TRUE(session_->AnswerClose());
  EXPECT_TRUE(driver_.WaitStatus("COM5", "session: idle"));
  EXPECT_TRUE(driver_.WaitLink("COM5", true, first_pts));
}

// The line drops with bytes still on their way: what the service wrote before RepStop reaches
// the application whole (more than the driver and the pty hold at once), and only then is the
// application hung up and the session closed.
TEST_F(DriverProcessTest, RepStopHangsUpOnlyAfterTheApplicationReadTheLastLineBytes) {
  ASSERT_NO_FATAL_FAILURE(OpenConnected());
  const std::string first_pts = driver_.LinkTarget("COM5");
  const Bytes last = PatternBytes(200000, 7);
  ASSERT_TRUE(session_->SendLineBytes(last));
  ASSERT_TRUE(session_->Reply({0x70}));
  // A driver that hangs up at RepStop would have done so by now; this one waits for the reader.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(session_->WaitingRequests().empty());
  const Bytes got = app_.Read(last.size(), 30000);
  EXPECT_TRUE(got == last) << got.size() << " of " << last.size() << " bytes";
  EXPECT_TRUE(app_.HungUp());
  EXPECT_EQ(session_->Requests(1), (Bytes{0x71}));
  ASSERT_TRUE(session_->AnswerClose());
  EXPECT_TRUE(driver_.WaitStatus("COM5", "session: idle"));
  EXPECT_TRUE(driver_.WaitLink("COM5", true, first_pts));
}

// An application that closes instead of reading them lets the session end at once, and the
// port serves the next one.
TEST_F(DriverProcessTest, RepStopWithUnreadLineBytesEndsWhenTheApplicationCloses) {
  ASSERT_NO_FATAL_FAILURE(OpenConnected());
  ASSERT_TRUE(session_->SendLineBytes(PatternBytes(50000, 8)));
  ASSERT_TRUE(session_->Reply({0x70}));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  app_.Close();
  EXPECT_EQ(session_->Requests(1), (Bytes{0x71}));
  ASSERT_TRUE(session_->AnswerClose());
  EXPECT_TRUE(driver_.WaitStatus("COM5", "session: idle"));

  App again;
  ASSERT_TRUE(driver_.WaitLink("COM5", true));
  ASSERT_TRUE(again.Open(driver_.Link("COM5")));
  auto s = service_.AcceptSet();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Requests(DefaultOpenBatch("COM5").size()), DefaultOpenBatch("COM5"));
  ASSERT_TRUE(s->Reply({0x40}));
  ASSERT_TRUE(s->SendLineBytes({'o', 'k'}));
  EXPECT_EQ(again.Read(2), (Bytes{'o', 'k'}));
}

TEST_F(DriverProcessTest, ServiceThatGoesAwayHangsUp) {
  ASSERT_NO_FATAL_FAILURE(OpenConnected());
  session_->Close();
  EXPECT_TRUE(app_.HungUp());
  EXPECT_TRUE(driver_.WaitStatus("COM5", "session: idle"));
}

TEST_F(DriverProcessTest, AnApplicationThatDoesNotReadHoldsTheLineBack) {
  ASSERT_NO_FATAL_FAILURE(OpenConnected());
  // The service writes until its socket is full: the driver has stopped taking line bytes.
  ASSERT_EQ(fcntl(session_->data_read.Get(), F_SETFL, O_NONBLOCK), 0);
  Bytes sent;
  const Bytes chunk = PatternBytes(65536, 4);
  constexpr size_t kGiveUpAt = 64 << 20;
  bool blocked = false;
  while (sent.size() < kGiveUpAt && !blocked) {
    const ssize_t n = write(session_->data_read.Get(), chunk.data(), chunk.size());
    if (n > 0) {
      sent.insert(sent.end(), chunk.begin(), chunk.begin() + n);
      continue;
    }
    if (n < 0 && errno == EAGAIN) {
      // Give the driver the chance to take more; it must not.
      pollfd p{session_->data_read.Get(), POLLOUT, 0};
      blocked = poll(&p, 1, 500) == 0;
    } else {
      break;
    }
  }
  EXPECT_TRUE(blocked) << "the driver kept taking line bytes: " << sent.size();
  // Nothing was dropped: the application gets every byte, in order.
  const Bytes got = app_.Read(sent.size(), 30000);
  EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size();
}

TEST_F(DriverProcessTest, AServiceThatDoesNotReadHoldsTheApplicationBack) {
  ASSERT_NO_FATAL_FAILURE(OpenConnected());
  ASSERT_EQ(fcntl(app_.fd(), F_SETFL, O_NONBLOCK), 0);
  Bytes sent;
  const Bytes chunk = PatternBytes(65536, 5);
  constexpr size_t kGiveUpAt = 64 << 20;
  bool blocked = false;
  while (sent.size() < kGiveUpAt && !blocked) {
    const ssize_t n = write(app_.fd(), chunk.data(), chunk.size());
    if (n > 0) {
      sent.insert(sent.end(), chunk.begin(), chunk.begin() + n);
      continue;
    }
    if (n < 0 && errno == EAGAIN) {
      pollfd p{app_.fd(), POLLOUT, 0};
      blocked = poll(&p, 1, 500) == 0;
    } else {
      break;
    }
  }
  EXPECT_TRUE(blocked) << "the driver kept taking application bytes: " << sent.size();
  const Bytes got = session_->AppBytes(sent.size(), 30000);
  EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size();
}

TEST_F(DriverProcessTest, StoppingClosesOpenPortsWithTheService) {
  ASSERT_NO_FATAL_FAILURE(OpenConnected());
  driver_.process().Signal(SIGTERM);
  EXPECT_TRUE(app_.HungUp());
  EXPECT_EQ(session_->Requests(1), (Bytes{0x71}));
  ASSERT_TRUE(session_->AnswerClose());
  EXPECT_EQ(driver_.process().WaitExit(), 0) << driver_.Log();
  EXPECT_TRUE(driver_.LinkTarget("COM5").empty());
  EXPECT_TRUE(DeviceMap().empty());
}

TEST_F(DriverProcessTest, PortKeysAddedAndRemovedWhileRunning) {
  ASSERT_TRUE(driver_.Start()) << driver_.Log();
  ASSERT_EQ(common::CreatePortKey("COM6", 0, 0), reg::ERROR_SUCCESS);
  EXPECT_TRUE(driver_.WaitLink("COM6", true)) << driver_.Log();
  EXPECT_TRUE(driver_.WaitStatus("COM6", "session: idle"));
  EXPECT_EQ(DeviceMap(), (std::vector<std::string>{"ORVI5=COM5", "ORVI6=COM6"}));

  // An application on COM5 when its key goes is hung up.
  ASSERT_TRUE(app_.Open(driver_.Link("COM5")));
  auto s = service_.AcceptSet();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->Requests(DefaultOpenBatch("COM5").size()), DefaultOpenBatch("COM5"));
  ASSERT_EQ(common::DeletePortKey("COM5"), 1);
  EXPECT_TRUE(driver_.WaitLink("COM5", false)) << driver_.Log();
  EXPECT_TRUE(app_.HungUp());
  EXPECT_EQ(s->Requests(1), (Bytes{0x71}));
  EXPECT_EQ(DeviceMap(), (std::vector<std::string>{"ORVI6=COM6"}));

  // SIGHUP re-reads the ports too, and leaves unchanged ones as they are.
  const std::string com6 = driver_.LinkTarget("COM6");
  driver_.process().Signal(SIGHUP);
  EXPECT_TRUE(driver_.WaitStatus("COM6", "session: idle"));
  EXPECT_EQ(driver_.LinkTarget("COM6"), com6);
}

// How often `text` occurs in `log`.
size_t Count(const std::string& log, const std::string& text) {
  size_t n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

bool WaitLog(DriverRun& driver, const std::string& text, int safety_ms = 20000) {
  const int64_t end = NowMs() + safety_ms;
  while (NowMs() < end) {
    if (driver.Log().find(text) != std::string::npos) return true;
    usleep(20000);
  }
  return false;
}

// Another program breaks the store under the running driver (its keys table goes), then mends
// it: the ports, and the application on one of them, stay as they were throughout.
TEST_F(DriverProcessTest, AStoreThatCannotBeReadKeepsEveryPort) {
  ASSERT_EQ(common::CreatePortKey("COM6", 0, 0), reg::ERROR_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(OpenConnected());
  const std::string com5 = driver_.LinkTarget("COM5");
  const std::string com6 = driver_.LinkTarget("COM6");
  ASSERT_FALSE(com6.empty());

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(platform::StorePath().c_str(), &db), SQLITE_OK);
  auto exec = [&](const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  };
  ASSERT_TRUE(exec("ALTER TABLE keys RENAME TO keys_away"));
  EXPECT_EQ(common::EnumPortKeys(common::kServicePortKeys, [](const char*, const char*) {
              return true;
            }), -1) << "the store can still be read";
  const std::string unreadable = "cannot read the port keys";
  EXPECT_TRUE(WaitLog(driver_, unreadable)) << driver_.Log();
  driver_.process().Signal(SIGHUP);
  driver_.process().Signal(SIGHUP);
  EXPECT_TRUE(driver_.WaitStatus("COM6", "session: idle"));
  EXPECT_TRUE(driver_.WaitStatus("COM5", "session: connected"));
  EXPECT_EQ(driver_.LinkTarget("COM5"), com5);
  EXPECT_EQ(driver_.LinkTarget("COM6"), com6);
  ASSERT_TRUE(session_->SendLineBytes({'u', 'p'}));
  EXPECT_EQ(app_.Read(2), (Bytes{'u', 'p'}));

  ASSERT_TRUE(exec("ALTER TABLE keys_away RENAME TO keys"));
  sqlite3_close(db);
  EXPECT_TRUE(WaitLog(driver_, "the port keys can be read again")) << driver_.Log();
  EXPECT_EQ(Count(driver_.Log(), unreadable), 1u) << driver_.Log();
  driver_.process().Signal(SIGHUP);
  EXPECT_TRUE(driver_.WaitStatus("COM6", "session: idle"));
  EXPECT_EQ(driver_.LinkTarget("COM5"), com5);
  EXPECT_EQ(driver_.LinkTarget("COM6"), com6);
  EXPECT_EQ(driver_.Log().find("removed"), std::string::npos) << driver_.Log();
  ASSERT_TRUE(session_->SendLineBytes({'o', 'k'}));
  EXPECT_EQ(app_.Read(2), (Bytes{'o', 'k'}));
}

}  // namespace
}  // namespace orvi::driver::testing
