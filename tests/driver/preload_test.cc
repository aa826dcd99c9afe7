// The preload library in a real program on a real port: modem lines and data size reach the
// service, the line's modem status comes back, and other ttys are left alone.

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>

#include <atomic>
#include <thread>

#include "common/port_keys.h"
#include "tests/support/driver_run_test.h"

namespace orvi::driver::testing {
namespace {

std::string ProbeProgram() { return BinaryDir() + "/tests/driver/driver_port_probe"; }

Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string Hex(int v) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", v);
  return text;
}

class PreloadTest : public DriverRunTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DriverRunTest::SetUp());
    ASSERT_TRUE(service_.ok());
    ASSERT_TRUE(driver_.Start()) << driver_.Log();
  }
  void TearDown() override {
    if (probe_) probe_->SendLine("quit");
    DriverRunTest::TearDown();
  }

  void StartProbe(bool preload) {
    ChildProcess::Options o;
    o.env = {"ORVI_ROOT=" + root_.path()};
    if (preload) o.env.push_back("LD_PRELOAD=" + PreloadLibrary());
    o.stderr_path = root_ / "probe.log";
    o.pipe_stdin = true;
    o.pipe_stdout = true;
    probe_ = std::make_unique<ChildProcess>(ProbeProgram(), std::vector<std::string>{}, o);
    ASSERT_TRUE(probe_->Started());
  }
  std::string Ask(const std::string& command) {
    probe_->SendLine(command);
    return probe_->ReadLine();
  }

  // The probe has COM5 open and the service has answered RepConnected (under the preload
  // library the open returns only then).
  void OpenConnected(bool preload) {
    ASSERT_NO_FATAL_FAILURE(StartProbe(preload));
    probe_->SendLine("open " + driver_.Link("COM5"));
    ASSERT_NO_FATAL_FAILURE(AcceptConnected());
    ASSERT_EQ(probe_->ReadLine(), "ok") << driver_.Log();
  }

  std::unique_ptr<ChildProcess> probe_;
};

// Under the library an open returns when the session is connected, or fails with a clear
// errno; a signal interrupts it.
TEST_F(PreloadTest, OpenReturnsWhenConnectedOrFailsWithAnErrno) {
  ASSERT_NO_FATAL_FAILURE(StartProbe(true));
  probe_->SendLine("open " + driver_.Link("COM5"));
  auto s = service_.AcceptSet();
  ASSERT_NE(s, nullptr) << driver_.Log();
  ASSERT_EQ(s->Requests(DefaultOpenBatch("COM5").size()), DefaultOpenBatch("COM5"));
  // No answer while the service has not connected: the status still says opening.
  EXPECT_TRUE(driver_.WaitStatus("COM5", "session: opening"));
  ASSERT_TRUE(s->Reply({0x41, 0x7E}));
  ASSERT_TRUE(s->SendLineBytes({0x7E}));
  EXPECT_EQ(probe_->ReadLine(), "err " + std::to_string(ENXIO)) << driver_.Log();
  s->Close();

  // A signal during the wait: EINTR, and the session the open began is closed.
  probe_->SendLine("alarmopen " + driver_.Link("COM5") + " 300");
  auto s2 = service_.AcceptSet();
  ASSERT_NE(s2, nullptr) << driver_.Log();
  EXPECT_EQ(probe_->ReadLine(), "err " + std::to_string(EINTR));
  EXPECT_EQ(s2->Requests(DefaultOpenBatch("COM5").size() + 1),
            Join(DefaultOpenBatch("COM5"), {0x71}));
  ASSERT_TRUE(s2->AnswerClose());
  EXPECT_TRUE(driver_.WaitStatus("COM5", "session: idle"));
}

TEST_F(PreloadTest, ExclusiveUseRefusesOtherOpensUntilTheHolderCloses) {
  ASSERT_NO_FATAL_FAILURE(OpenConnected(true));
  ASSERT_EQ(Ask("excl"), "ok");
  ChildProcess::Options o;
  o.env = {"ORVI_ROOT=" + root_.path(), "LD_PRELOAD=" + PreloadLibrary()};
  o.pipe_stdin = true;
  o.pipe_stdout = true;
  ChildProcess other(ProbeProgram(), {}, o);
  other.SendLine("open " + driver_.Link("COM5"));
  EXPECT_EQ(other.ReadLine(), "err " + std::to_string(EBUSY));
  ASSERT_EQ(Ask("nxcl"), "ok");
  other.SendLine("open " + driver_.Link("COM5"));
  EXPECT_EQ(other.ReadLine(), "ok");
  other.SendLine("quit");
}

TEST_F(PreloadTest, DtrAndRtsBecomeModemControlRequests) {
  ASSERT_NO_FATAL_FAILURE(OpenConnected(true));
  struct Step {
    std::string command;
    Bytes expected;
  };
  const Step steps[] = {
      {"mbic " + Hex(TIOCM_DTR), {0x74}},
      {"mbis " + Hex(TIOCM_DTR), {0x04}},
      {"mbic " + Hex(TIOCM_RTS), {0x75}},
      {"mset 0", {0x74}},  // RTS is off already
      {"mset " + Hex(TIOCM_DTR | TIOCM_RTS), {0x04, 0x05}},
      {"mbis " + Hex(TIOCM_DTR), {}},  // on already: nothing to say
      {"mset " + Hex(TIOCM_RTS), {0x74}},
  };
  for (const auto& step : steps) {
    ASSERT_EQ(Ask(step.command), "ok") << step.command;
    if (!step.expected.empty()) {
      EXPECT_EQ(session_->Requests(step.expected.size()), step.expected) << step.command;
    }
  }
  EXPECT_TRUE(driver_.WaitStatus("COM5", "DTR off, RTS on")) << driver_.Status({"COM5"});
}

TEST_F(PreloadTest, ModemGetAnswersFromTheLastModemStatus) {
  ASSERT_NO_FATAL_FAILURE(OpenConnected(true));
  // A session starts with DSR; DTR and RTS are up after the open.
  EXPECT_EQ(Ask("mget"), "bits " + Hex(TIOCM_DSR | TIOCM_DTR | TIOCM_RTS));
  ASSERT_TRUE(session_->Reply({0x44, 0xD0}));  // CTS, RI, DCD
  ASSERT_TRUE(driver_.WaitStatus("COM5", "modem status: 0xD0"));
  EXPECT_EQ(Ask("mget"), "bits " + Hex(TIOCM_CTS | TIOCM_RNG | TIOCM_CD | TIOCM_DTR | TIOCM_RTS));
  ASSERT_EQ(Ask("mbic " + Hex(TIOCM_RTS)), "ok");
  EXPECT_EQ(Ask("mget"), "bits " + Hex(TIOCM_CTS | TIOCM_RNG | TIOCM_CD | TIOCM_DTR));
}

TEST_F(PreloadTest, DataSizeAndParityReachTheServiceAndReadBack) {
  ASSERT_NO_FATAL_FAILURE(OpenConnected(true));
  struct Step {
    std::string command;
    Bytes expected;
    std::string read_back;
  };
  const Step steps[] = {
      {"format 7 e", {0x03, 7, 0, 2}, "format 7 e"},
      {"format 7 o", {0x03, 7, 0, 1}, "format 7 o"},
      {"format 8 m", {0x03, 8, 0, 3}, "format 8 m"},
      {"format 5 s", {0x03, 5, 0, 4}, "format 5 s"},
      {"format 8 n", {0x03, 8, 0, 0}, "format 8 n"},
  };
  for (const auto& step : steps) {
    ASSERT_EQ(Ask(step.command), "ok") << step.command;
    EXPECT_EQ(session_->Requests(step.expected.size()), step.expected) << step.command;
    EXPECT_EQ(Ask("getformat"), step.read_back) << step.command;
  }
}

TEST_F(PreloadTest, ModemWaitReturnsOnAChangeAndFailsOnHangUp) {
  ASSERT_NO_FATAL_FAILURE(OpenConnected(true));
  probe_->SendLine("miwait " + Hex(TIOCM_CTS));
  // The wait reaches the driver in its own time: CTS goes on and off until the probe answers.
  std::string answer;
  std::atomic<bool> answered{false};
  std::thread answer_reader([&] {
    answer = probe_->ReadLine();
    answered = true;
  });
  uint8_t status = 0x20;
  for (int i = 0; i < 400 && !answered; ++i) {
    status ^= 0x10;
    ASSERT_TRUE(session_->Reply({0x44, status}));
    usleep(25000);
  }
  answer_reader.join();
  EXPECT_EQ(answer, "changed");

  probe_->SendLine("miwait " + Hex(TIOCM_CD));
  usleep(100000);
  ASSERT_TRUE(session_->Reply({0x70}));
  EXPECT_EQ(probe_->ReadLine(), "err " + std::to_string(EIO));
}

TEST_F(PreloadTest, WithoutThePreloadTheLimitsStay) {
  ASSERT_NO_FATAL_FAILURE(OpenConnected(false));
  EXPECT_EQ(Ask("mget").rfind("err ", 0), 0u);
  EXPECT_EQ(Ask("mbic " + Hex(TIOCM_DTR)).rfind("err ", 0), 0u);
  // The pty keeps 8N1, and the C library reports that tcsetattr as failed.
  EXPECT_EQ(Ask("format 7 e"), "err " + std::to_string(EINVAL));
  EXPECT_EQ(Ask("getformat"), "format 8 n");
  // No format request went out; the close is the next request.
  ASSERT_EQ(Ask("close"), "ok");
  EXPECT_EQ(session_->Requests(1), (Bytes{0x71}));
}

TEST_F(PreloadTest, OtherTtysAreLeftAlone) {
  int master = -1, slave = -1;
  char name[64];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  ASSERT_NO_FATAL_FAILURE(StartProbe(true));
  ASSERT_EQ(Ask(std::string("open ") + name), "ok");
  const std::string with_preload = Ask("mget");
  EXPECT_EQ(with_preload.rfind("err ", 0), 0u) << with_preload;
  EXPECT_EQ(Ask("format 7 e"), "err " + std::to_string(EINVAL));
  EXPECT_EQ(Ask("getformat"), "format 8 n");
  close(master);
  close(slave);
}

}  // namespace
}  // namespace orvi::driver::testing
