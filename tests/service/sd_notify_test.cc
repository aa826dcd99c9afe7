/*
 * Checks SdNotify against a listener standing in for the service manager, on a path socket and on
 * an abstract one, and checks its results: 1 when one datagram was sent, 0 when NOTIFY_SOCKET is
 * unset or empty, and -1 when the target cannot be used.
 */
#include "platform/sd_notify.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "tests/support/notify_listener.h"
#include "tests/support/temp_root.h"

namespace orvi::platform {
namespace {

class SdNotifyTest : public ::testing::Test {
 protected:
  // Clears NOTIFY_SOCKET after each test so that one test's target does not reach the next.
  void TearDown() override { unsetenv("NOTIFY_SOCKET"); }
  orvi::testing::TempDir dir_;
};

TEST_F(SdNotifyTest, SendsOneDatagramToAPathSocket) {
  const std::string path = dir_ / "notify";
  orvi::testing::NotifyListener manager(path);
  ASSERT_TRUE(manager.Valid());
  setenv("NOTIFY_SOCKET", path.c_str(), 1);
  EXPECT_EQ(SdNotify("READY=1\nSTATUS=Running"), 1);
  EXPECT_EQ(manager.Next(), "READY=1\nSTATUS=Running");
}

TEST_F(SdNotifyTest, SendsToAnAbstractSocket) {
  // The leading @ selects an abstract socket; the process id keeps test runs that happen at the
  // same time from sharing a name.
  const std::string name = "@orvi-notify-test-" + std::to_string(getpid());
  orvi::testing::NotifyListener manager(name);
  ASSERT_TRUE(manager.Valid());
  setenv("NOTIFY_SOCKET", name.c_str(), 1);
  EXPECT_EQ(SdNotify("STOPPING=1"), 1);
  EXPECT_EQ(manager.Next(), "STOPPING=1");
}

TEST_F(SdNotifyTest, NothingWithoutAServiceManagerAndFailureForBadTargets) {
  unsetenv("NOTIFY_SOCKET");
  EXPECT_EQ(SdNotify("READY=1"), 0);
  setenv("NOTIFY_SOCKET", "", 1);
  EXPECT_EQ(SdNotify("READY=1"), 0);
  // A relative path and a path where nothing listens both count as failures, not as having no
  // manager.
  setenv("NOTIFY_SOCKET", "relative/notify", 1);
  EXPECT_EQ(SdNotify("READY=1"), -1);
  setenv("NOTIFY_SOCKET", (dir_ / "nobody-listens").c_str(), 1);
  EXPECT_EQ(SdNotify("READY=1"), -1);
}

}  // namespace
}  // namespace orvi::platform
