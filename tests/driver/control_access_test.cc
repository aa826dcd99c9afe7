// The driver's control socket against a local user: without the right to use a port (a
// read-write descriptor of its pty, or credentials that may open it) nothing changes, nothing
// waits and nothing but the port's name and use is shown; nobody can crowd a port's user out of
// the socket; and a driver that ended however it ended leaves no link to a pty that may by
// now be someone else's. The attacker's side runs as the user nobody.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <vector>

#include "common/port_keys.h"
#include "common/serial_device_map.h"
#include "driver/orvidriver/control_client.h"
#include "driver/orvidriver/control_server.h"
#include "platform/paths.h"
#include "tests/support/driver_run_test.h"
#include "tests/support/unprivileged.h"

namespace orvi::driver::testing {
namespace {

using orvi::testing::RunningAsRoot;
using orvi::testing::StartAsNobody;
using orvi::testing::WaitChild;

enum class Descriptor { kNone, kPath, kWriteOnly, kReadWrite };

// One connection that sends `text` (with `fd` attached when >= 0) and does not wait for the
// answer; the socket, or -1. For use in a forked child: no allocation.
int SendOnly(const char* socket_path, const char* text, int fd) {
  const int s = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path, sizeof addr.sun_path - 1);
  if (connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close(s);
    return -1;
  }
  if (text[0] == '\0') return s;
  // A refused connection may be closed already.
  SendControlMessage(s, {text, std::strlen(text)}, fd);
  return s;
}

class ControlAccessTest : public DriverRunTest {
 protected:
  void SetUp() override {
    if (!RunningAsRoot()) {
      GTEST_SKIP() << "needs root: the attacker's side of these tests runs as the user nobody";
    }
    ASSERT_NO_FATAL_FAILURE(DriverRunTest::SetUp());
    // The user nobody reaches the socket and the links as any local user does.
    ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);
    socket_path_ = platform::RunDir() + "/" + kControlSocketName;
  }

  // Root's application has COM5 open, its session is connected, and pts_ is the port's pty.
  void OpenConnected() {
    ASSERT_NO_FATAL_FAILURE(DriverRunTest::OpenConnected());
    pts_ = driver_.LinkTarget("COM5");
    ASSERT_EQ(pts_.rfind("/dev/pts/", 0), 0u) << pts_;
  }

  // `text` asked as nobody with the descriptor `kind` of COM5's pty; the reply, or what went
  // wrong ("no driver", "no answer"). Write-only and read-write descriptors are opened by root
  // and inherited, as a descriptor handed over would be.
  std::string AskAsNobody(const std::string& text, Descriptor kind) {
    int inherited = -1;
    if (kind == Descriptor::kWriteOnly || kind == Descriptor::kReadWrite) {
      inherited = open(pts_.c_str(),
                       (kind == Descriptor::kWriteOnly ? O_WRONLY : O_RDWR) | O_NOCTTY);
      if (inherited < 0) return "root could not open the pty";
    }
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return "no pipe";
    ControlRequest request;
    if (ParseControlRequest(text, &request) != 0) return "bad request text";
    const pid_t pid = StartAsNobody([&] {
      int fd = inherited;
      if (kind == Descriptor::kPath) fd = open(pts_.c_str(), O_PATH | O_CLOEXEC);
      if (kind != Descriptor::kNone && fd < 0) return 3;
      char reply[kControlMessageMax];
      const int r = AskDriver(socket_path_.c_str(), request, fd, reply, sizeof reply, 5000);
      const char* said = r == kAskOk ? reply : r == kAskNoDriver ? "no driver" : "no answer";
      return write(out[1], said, std::strlen(said)) > 0 ? 0 : 4;
    });
    close(out[1]);
    std::string reply;
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) reply.append(buffer, n);
    close(out[0]);
    const int code = WaitChild(pid);
    if (inherited >= 0) close(inherited);
    if (code != 0) return "the child failed with " + std::to_string(code);
    return reply;
  }

  std::string socket_path_;
  std::string pts_;
};

// Root's port COM5 is connected; nobody tries every request with each kind of descriptor.
TEST_F(ControlAccessTest, OnlyTheRightToUseThePortChangesWaitsOrShowsIt) {
  ASSERT_NO_FATAL_FAILURE(OpenConnected());
  // The ground the rows stand on: nobody cannot open the pty itself.
  EXPECT_EQ(orvi::testing::RunAsNobody([&] { return open(pts_.c_str(), O_RDWR) < 0 ? 0 : 1; }),
            0);
  struct Row {
    const char* what;
    Descriptor kind;
    bool pty_open_to_all;  // the pty's mode lets anyone read and write it
    const char* request;
    const char* reply_starts;
  };
  const Row rows[] = {
      {"DTR and RTS off through an O_PATH descriptor", Descriptor::kPath, false, "MODEM BIC 6",
       "ERR EACCES"},
      {"5 data bits and odd parity through an O_PATH descriptor", Descriptor::kPath, false,
       "FORMAT 5 1", "ERR EACCES"},
      {"a wait through an O_PATH descriptor", Descriptor::kPath, false, "WAIT 1e0", "ERR EACCES"},
      {"an open wait through an O_PATH descriptor", Descriptor::kPath, false, "OPEN",
       "ERR EACCES"},
      {"exclusive use through an O_PATH descriptor", Descriptor::kPath, false, "EXCL 1",
       "ERR EACCES"},
      {"DTR and RTS off through a write-only descriptor", Descriptor::kWriteOnly, false,
       "MODEM BIC 6", "ERR EACCES"},
      {"status by name", Descriptor::kNone, false, "STATUS COM5", "OK port=COM5 in_use=1"},
      {"status through an O_PATH descriptor", Descriptor::kPath, false, "STATUS",
       "OK port=COM5 in_use=1"},
      // The right to use the port, either way, is enough.
      {"a read-write descriptor handed over", Descriptor::kReadWrite, false, "MODEM BIS 0",
       "OK port=COM5 pts=/dev/pts/"},
      {"credentials that may open the pty", Descriptor::kPath, true, "MODEM BIS 0",
       "OK port=COM5 pts=/dev/pts/"},
      {"status by name with credentials that may open the pty", Descriptor::kNone, true,
       "STATUS COM5", "OK port=COM5 pts=/dev/pts/"},
  };
  struct stat st{};
  ASSERT_EQ(stat(pts_.c_str(), &st), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(chmod(pts_.c_str(), row.pty_open_to_all ? 0666 : st.st_mode & 07777), 0);
    const std::string reply = AskAsNobody(row.request, row.kind);
    EXPECT_EQ(reply.rfind(row.reply_starts, 0), 0u) << reply;
  }
  ASSERT_EQ(chmod(pts_.c_str(), st.st_mode & 07777), 0);

  // What the command shows nobody: the name and whether it is in use, no pty, no session.
  int code = -1;
  const std::string shown = RunToEnd(
      "/usr/bin/setpriv",
      {"--reuid=65534", "--regid=65534", "--clear-groups", DriverProgram(), "status", "COM5"},
      {"ORVI_ROOT=" + root_.path()}, &code, root_.path());
  EXPECT_EQ(code, 0) << shown;
  EXPECT_NE(shown.find("COM5: in use"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("/dev/pts"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("session"), std::string::npos) << shown;

  // Nothing of the refused requests reached the line: the next request the service reads is
  // the application's own rate change, and the line is as the application left it.
  ASSERT_TRUE(app_.SetRate(B19200));
  EXPECT_EQ(session_->Requests(5), (Bytes{0x02, 0x00, 0x4B, 0x00, 0x00}));
  EXPECT_TRUE(driver_.WaitStatus("COM5", "DTR on, RTS on")) << driver_.Status({"COM5"});
  EXPECT_TRUE(driver_.WaitStatus("COM5", "19200 bit/s, 8 data bits, no parity"))
      << driver_.Status({"COM5"});
}

// Nobody holds 200 connections: idle ones while it may use no port, waits on COM5 while it
// may. Root's status still answers, nobody's waits stop at its limit, and the waits of
// clients that went free their places.
TEST_F(ControlAccessTest, NobodyCannotCrowdAPortsUserOutOfTheSocket) {
  ASSERT_NO_FATAL_FAILURE(OpenConnected());
  struct stat st{};
  ASSERT_EQ(stat(pts_.c_str(), &st), 0);
  struct Row {
    const char* what;
    bool may_use;  // the pty's mode lets nobody read and write it
    const char* request;
    size_t held;  // of nobody's connections, those the driver keeps
  };
  const Row rows[] = {
      {"idle connections of a user who may use no port", false, "", kMaxGuestClients},
      {"waits of a user who may use the port", true, "WAIT 1e0", kMaxWaitsPerPeer},
  };
  constexpr int kHeld = 200;
  // Root's round trip after nobody's requests: the driver has taken every one of them.
  auto round_trip = [&] {
    ControlRequest status;
    status.verb = ControlVerb::kStatus;
    std::strcpy(status.port, "COM5");
    char reply[kControlMessageMax];
    return AskDriver(socket_path_.c_str(), status, -1, reply, sizeof reply, 10000) == kAskOk;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(chmod(pts_.c_str(), row.may_use ? 0666 : st.st_mode & 07777), 0);
    int to_parent[2], to_child[2];
    ASSERT_EQ(pipe2(to_parent, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(to_child, O_CLOEXEC), 0);
    const pid_t pid = StartAsNobody([&] {
      close(to_parent[0]);
      close(to_child[1]);
      int held[kHeld];
      // Places kHeld requests, lets the parent make its round trip, and tells it how many are
      // held (neither answered nor closed).
      auto place = [&]() -> bool {
        const int fd = open(pts_.c_str(), O_PATH | O_CLOEXEC);
        for (int& h : held) h = SendOnly(socket_path_.c_str(), row.request, fd);
        char step;
        if (write(to_parent[1], "s", 1) != 1 || read(to_child[0], &step, 1) != 1) return false;
        char count = 0;
        for (int h : held) {
          pollfd p{h, POLLIN, 0};
          if (h >= 0 && poll(&p, 1, 0) == 0) ++count;
        }
        return write(to_parent[1], &count, 1) == 1;
      };
      if (!place()) return 1;
      char go;
      if (read(to_child[0], &go, 1) != 1) return 2;
      for (int h : held) close(h);
      return place() ? 0 : 3;
    });
    close(to_parent[1]);
    close(to_child[0]);
    char step = 0, first = -1, again = -1;
    EXPECT_EQ(read(to_parent[0], &step, 1), 1);
    EXPECT_TRUE(round_trip()) << "root was turned away";
    EXPECT_EQ(write(to_child[1], "c", 1), 1);
    EXPECT_EQ(read(to_parent[0], &first, 1), 1);
    // Root asks while nobody holds what it could get.
    int code = -1;
    const std::string shown = driver_.Status({"COM5"}, &code);
    EXPECT_EQ(code, 0) << shown;
    EXPECT_NE(shown.find("session: connected"), std::string::npos) << shown;
    // Nobody lets go of its connections and tries again.
    EXPECT_EQ(write(to_child[1], "g", 1), 1);
    EXPECT_EQ(read(to_parent[0], &step, 1), 1);
    EXPECT_TRUE(round_trip()) << "root was turned away";
    EXPECT_EQ(write(to_child[1], "c", 1), 1);
    EXPECT_EQ(read(to_parent[0], &again, 1), 1);
    close(to_parent[0]);
    close(to_child[1]);
    EXPECT_EQ(WaitChild(pid), 0);
    EXPECT_EQ(first, static_cast<char>(row.held));
    EXPECT_EQ(again, static_cast<char>(row.held)) << "the places of clients that went stayed taken";
  }
  ASSERT_EQ(chmod(pts_.c_str(), st.st_mode & 07777), 0);
}

// After kill -9 the links still lead to pty numbers the kernel hands to the next program; the
// cleanup the driver's unit runs after it ends removes them, and a driver that starts replaces
// whatever links it finds.
TEST_F(ControlAccessTest, LinksOfAKilledDriverGoAtCleanupAndAreReplacedAtStart) {
  ASSERT_TRUE(driver_.Start()) << driver_.Log();
  const std::string first = driver_.LinkTarget("COM5");
  ASSERT_EQ(first.rfind("/dev/pts/", 0), 0u) << first;
  driver_.process().Signal(SIGKILL);
  driver_.process().WaitExit();
  EXPECT_EQ(driver_.LinkTarget("COM5"), first);  // what a killed driver leaves

  int code = -1;
  std::string said = RunToEnd(DriverProgram(), {"cleanup"}, {"ORVI_ROOT=" + root_.path()}, &code,
                              root_.path());
  EXPECT_EQ(code, 0) << said;
  EXPECT_EQ(driver_.LinkTarget("COM5"), "") << said;
  int entries = 0;
  common::EnumSerialCommEntries([&](const char*, const char*) {
    ++entries;
    return true;
  });
  EXPECT_EQ(entries, 0);
  struct stat st{};
  EXPECT_NE(lstat(socket_path_.c_str(), &st), 0) << "the socket file stayed";

  // Links of an earlier driver: one for a port still configured, one for a port that is not.
  ASSERT_EQ(symlink("/dev/pts/9999", driver_.Link("COM5").c_str()), 0);
  ASSERT_EQ(symlink("/dev/pts/9998", driver_.Link("COM7").c_str()), 0);
  ASSERT_TRUE(driver_.Start()) << driver_.Log();
  const std::string now = driver_.LinkTarget("COM5");
  EXPECT_NE(now, "/dev/pts/9999");
  EXPECT_NE(driver_.Status({"COM5"}).find("-> " + now + "\n"), std::string::npos)
      << driver_.Status({"COM5"});
  EXPECT_EQ(driver_.LinkTarget("COM7"), "");

  // While a driver answers, cleanup leaves its links alone.
  said = RunToEnd(DriverProgram(), {"cleanup"}, {"ORVI_ROOT=" + root_.path()}, &code,
                  root_.path());
  EXPECT_EQ(code, 0) << said;
  EXPECT_EQ(driver_.LinkTarget("COM5"), now) << said;
}

}  // namespace
}  // namespace orvi::driver::testing
