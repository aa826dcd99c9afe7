// The real ORVI2KService, driven through the driver-side library as the port driver would.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "Service/pipes/pipe_listener.h"
#include "driver/channel/driver_channel_client.h"
#include "tests/service/service_process.h"
#include "tests/support/notify_listener.h"
#include "tests/support/temp_root.h"

namespace orvi {
namespace {

namespace ch = orvi::channel;
using driver::DriverChannel;
using testing::NotifyListener;
using testing::ReadFile;
using testing::ServiceProcess;
using testing::TempDir;

constexpr int kSafetyMs = 30000;  // only so that a fault fails instead of hanging

// Every reply until the service closes ControlRead.
std::vector<uint8_t> RepliesToEnd(DriverChannel& channel) {
  std::vector<uint8_t> codes;
  for (;;) {
    ch::Reply reply;
    // Reads until kChannelClosed, which is the service closing ControlRead; any other result, a
    // timeout included, adds a failure and returns what arrived so far.
    const int r = channel.ReadReply(reply, kSafetyMs);
    if (r == driver::kChannelClosed) return codes;
    if (r != driver::kChannelOk) {
      ADD_FAILURE() << "ControlRead: " << driver::ChannelResultText(r);
      return codes;
    }
    // Only each reply's code is kept, because the tests compare nothing else.
    codes.push_back(reply.code);
  }
}

// Collects DataRead bytes until the service closes it; a negative result other than kChannelClosed
// fails the test.
std::vector<uint8_t> DataToEnd(DriverChannel& channel) {
  std::vector<uint8_t> bytes;
  for (;;) {
    uint8_t buffer[256];
    const int n = channel.ReadData(buffer, kSafetyMs);
    if (n == driver::kChannelClosed) return bytes;
    if (n < 0) {
      ADD_FAILURE() << "DataRead: " << driver::ChannelResultText(n);
      return bytes;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
}

// Gives each test its own root folder, event log and notify listener, so that a service started
// here serves and reports only inside that folder.
class ServiceProcessTest : public ::testing::Test {
 protected:
  // This becomes the child's whole environment besides PATH and the sanitizers' options; the tests
  // then expect the pipe sockets under the root's run folder, which Run() names.
  std::vector<std::string> Env() const {
    return {"ORVI_ROOT=" + root_.path(), "ORVI_EVENT_LOG=" + (root_ / "events.log"),
            "NOTIFY_SOCKET=" + notify_.path()};
  }
  std::string Run() const { return root_ / "run"; }

  TempDir root_;
  // Declared after root_ so that root_ exists when the listener's path is taken from it; members
  // are initialized in declaration order.
  NotifyListener notify_{root_ / "notify"};
};

// One service process for the whole sequence: nothing to connect to before start, a refused open,
// two sessions at once, an interrogation, a stop with a session still open, and nothing left
// afterwards.
TEST_F(ServiceProcessTest, ServesPortsAndStopsInOrder) {
  ASSERT_TRUE(notify_.Valid());
  DriverChannel before;
  EXPECT_EQ(before.Connect(Run()), driver::kChannelNotRunning);

  ServiceProcess service({}, Env(), root_ / "stderr");
  ASSERT_TRUE(service.Started());
  // Readiness is awaited before any connect; if it never comes, the service's standard error goes
  // into the failure message.
  ASSERT_TRUE(notify_.WaitFor("READY=1")) << service.Stderr();

  // An unmapped port: refused, and the driver is told so on both read sockets.
  {
    DriverChannel com9;
    ASSERT_EQ(com9.Connect(Run()), driver::kChannelOk);
    ASSERT_EQ(com9.SendOpenPort("COM9"), driver::kChannelOk);
    EXPECT_EQ(RepliesToEnd(com9), (std::vector<uint8_t>{0x41, 0x7E}));
    EXPECT_EQ(DataToEnd(com9), std::vector<uint8_t>{0x7E});
  }

  // Two ports, the second opened while the first is open: two independent sessions.
  DriverChannel first, second;
  // first sends a settings request, which gets no reply, so its session stays open while second
  // connects, closes and ends.
  ASSERT_EQ(first.Connect(Run()), driver::kChannelOk);
  ASSERT_EQ(first.SendSetBaudRate(9600), driver::kChannelOk);
  ASSERT_EQ(second.Connect(Run()), driver::kChannelOk);
  ASSERT_EQ(second.SendClosePort(), driver::kChannelOk);
  EXPECT_EQ(RepliesToEnd(second), std::vector<uint8_t>{0x7E});
  EXPECT_EQ(DataToEnd(second), std::vector<uint8_t>{0x7E});
  // In this fresh root COM3, like COM9, has no mapping, so first's open is refused in the same
  // way.
  ASSERT_EQ(first.SendOpenPort("COM3"), driver::kChannelOk);
  EXPECT_EQ(RepliesToEnd(first), (std::vector<uint8_t>{0x41, 0x7E}));
  EXPECT_EQ(DataToEnd(first), std::vector<uint8_t>{0x7E});

  // Interrogate re-reports the running state.
  service.Signal(SIGUSR1);
  EXPECT_TRUE(notify_.WaitFor("STATUS=Running"));

  // Stop with a session open: the driver hears RepStop, then the sockets close.
  DriverChannel open;
  ASSERT_EQ(open.Connect(Run()), driver::kChannelOk);
  // The unanswered settings request leaves this session open, so SIGTERM arrives in the middle of
  // it.
  ASSERT_EQ(open.SendSetLineFormat(8, 0, 0), driver::kChannelOk);
  service.Signal(SIGTERM);
  EXPECT_EQ(RepliesToEnd(open), std::vector<uint8_t>{0x70});
  EXPECT_EQ(DataToEnd(open), std::vector<uint8_t>{});
  // A clean stop exits with 0.
  EXPECT_EQ(service.WaitExit(), 0) << service.Stderr();

  EXPECT_TRUE(notify_.WaitFor("STOPPING=1"));
  EXPECT_TRUE(notify_.WaitFor("STATUS=Stopped"));
  const std::string log = ReadFile(root_ / "events.log");
  // The record names are searched with their quotes and surrounding spaces; the start record must
  // come before the stop record.
  const size_t started = log.find(" 'Service Started' ");
  const size_t stopped = log.find(" 'Service Stopped' ");
  EXPECT_NE(started, std::string::npos) << log;
  EXPECT_NE(stopped, std::string::npos) << log;
  EXPECT_LT(started, stopped);
  // Every pipe socket must be gone: lstat does not follow links, so its failure shows that the
  // file itself was removed.
  for (size_t i = 0; i < pipes::kPipeCount; ++i) {
    struct stat st{};
    EXPECT_NE(lstat(pipes::PipeSocketPath(Run(), i).c_str(), &st), 0);
  }
  DriverChannel after;
  EXPECT_EQ(after.Connect(Run()), driver::kChannelNotRunning);
  // An empty standard error means the service wrote no message at all during the whole run.
  EXPECT_EQ(service.Stderr(), "");
}

// SIGINT must take the same stop path as SIGTERM: exit 0, STOPPING=1 and the stop record in the
// event log.
TEST_F(ServiceProcessTest, ShutdownSignalStopsLikeStop) {
  ServiceProcess service({}, Env(), root_ / "stderr");
  ASSERT_TRUE(notify_.WaitFor("READY=1")) << service.Stderr();
  service.Signal(SIGINT);
  EXPECT_EQ(service.WaitExit(), 0) << service.Stderr();
  EXPECT_TRUE(notify_.WaitFor("STOPPING=1"));
  EXPECT_NE(ReadFile(root_ / "events.log").find(" 'Service Stopped' "), std::string::npos);
}

// A second process on the same root must exit non-zero and say "already serving", while the first
// still serves a session and then stops cleanly.
TEST_F(ServiceProcessTest, SecondServiceOnTheSameRootRefusesAndTheFirstGoesOn) {
  ServiceProcess first({}, Env(), root_ / "stderr1");
  ASSERT_TRUE(notify_.WaitFor("READY=1")) << first.Stderr();

  ServiceProcess second({}, Env(), root_ / "stderr2");
  // WaitExit gives -1 on a timeout, which also passes this check; the message check below is what
  // shows the refusal.
  EXPECT_NE(second.WaitExit(), 0);
  EXPECT_NE(second.Stderr().find("already serving"), std::string::npos) << second.Stderr();

  DriverChannel channel;
  ASSERT_EQ(channel.Connect(Run()), driver::kChannelOk);
  ASSERT_EQ(channel.SendClosePort(), driver::kChannelOk);
  EXPECT_EQ(RepliesToEnd(channel), std::vector<uint8_t>{0x7E});
  first.Signal(SIGTERM);
  EXPECT_EQ(first.WaitExit(), 0);
  // One start and one stop: the refused one logged nothing.
  const std::string log = ReadFile(root_ / "events.log");
  // Equal first and last positions mean the record occurs no more than once.
  EXPECT_EQ(log.find(" 'Service Started' "), log.rfind(" 'Service Started' "));
  EXPECT_EQ(log.find(" 'Service Stopped' "), log.rfind(" 'Service Stopped' "));
}

}  // namespace
}  // namespace orvi
