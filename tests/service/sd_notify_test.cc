#include "platform/sd_notify.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/unique_fd.h"
#include "tests/support/temp_root.h"

namespace orvi::platform {
namespace {

// A datagram socket bound at `name` ("@..." for an abstract name), as a service manager has.
UniqueFd Bind(const std::string& name) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, name.data(), name.size());
  socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  if (name[0] == '@') addr.sun_path[0] = '\0';
  UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), len) != 0) return {};
  return fd;
}

std::string Receive(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 30000) <= 0) return "<nothing>";
  char buffer[512];
  ssize_t n = recv(fd, buffer, sizeof buffer, 0);
  return n < 0 ? "<error>" : std::string(buffer, static_cast<size_t>(n));
}

class SdNotifyTest : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("NOTIFY_SOCKET"); }
  orvi::testing::TempDir dir_;
};

TEST_F(SdNotifyTest, SendsOneDatagramToAPathSocket) {
  const std::string path = dir_ / "notify";
  UniqueFd manager = Bind(path);
  ASSERT_TRUE(manager);
  setenv("NOTIFY_SOCKET", path.c_str(), 1);
  EXPECT_EQ(SdNotify("READY=1\nSTATUS=Running"), 1);
  EXPECT_EQ(Receive(manager.Get()), "READY=1\nSTATUS=Running");
}

TEST_F(SdNotifyTest, SendsToAnAbstractSocket) {
  const std::string name = "@orvi-notify-test-" + std::to_string(getpid());
  UniqueFd manager = Bind(name);
  ASSERT_TRUE(manager);
  setenv("NOTIFY_SOCKET", name.c_str(), 1);
  EXPECT_EQ(SdNotify("STOPPING=1"), 1);
  EXPECT_EQ(Receive(manager.Get()), "STOPPING=1");
}

TEST_F(SdNotifyTest, NothingWithoutAServiceManagerAndFailureForBadTargets) {
  unsetenv("NOTIFY_SOCKET");
  EXPECT_EQ(SdNotify("READY=1"), 0);
  setenv("NOTIFY_SOCKET", "", 1);
  EXPECT_EQ(SdNotify("READY=1"), 0);
  setenv("NOTIFY_SOCKET", "relative/notify", 1);
  EXPECT_EQ(SdNotify("READY=1"), -1);
  setenv("NOTIFY_SOCKET", (dir_ / "nobody-listens").c_str(), 1);
  EXPECT_EQ(SdNotify("READY=1"), -1);
}

}  // namespace
}  // namespace orvi::platform
