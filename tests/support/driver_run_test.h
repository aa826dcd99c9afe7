#pragma once
// A test on the real ORVIDriver: a fresh ORVI_ROOT with the port COM5, a service played by the
// test, an application's side of the port, and a clean stop at the end.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/port_keys.h"
#include "tests/support/driver_run.h"

namespace orvi::driver::testing {

// SIGTERM ends the driver with exit code 0 and nothing from the sanitizers.
inline void ExpectCleanStop(DriverRun& driver) {
  EXPECT_EQ(driver.Stop(), 0) << driver.Log();
  EXPECT_EQ(driver.Log().find("Sanitizer"), std::string::npos) << driver.Log();
  EXPECT_EQ(driver.Log().find("runtime error"), std::string::npos) << driver.Log();
}

class DriverRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.Valid());
    ASSERT_EQ(common::CreatePortKey("COM5", 0, 5), reg::ERROR_SUCCESS);
  }
  void TearDown() override {
    if (driver_.Running()) ExpectCleanStop(driver_);
  }

  // The service takes the session of an open of COM5, reads its open batch and answers
  // RepConnected.
  void AcceptConnected() {
    session_ = service_.AcceptSet();
    ASSERT_NE(session_, nullptr) << driver_.Log();
    ASSERT_EQ(session_->Requests(DefaultOpenBatch("COM5").size()), DefaultOpenBatch("COM5"));
    ASSERT_TRUE(session_->Reply({0x40}));
  }

  // Driver running, service listening, and the application has COM5 open with its session
  // connected.
  void OpenConnected() {
    ASSERT_TRUE(service_.ok());
    ASSERT_TRUE(driver_.Start()) << driver_.Log();
    ASSERT_TRUE(app_.Open(driver_.Link("COM5")));
    ASSERT_NO_FATAL_FAILURE(AcceptConnected());
  }

  TempRoot root_;
  DriverRun driver_{root_};
  FakeService service_{root_ / "run"};
  App app_;
  std::unique_ptr<FakeSession> session_;
};

}  // namespace orvi::driver::testing
