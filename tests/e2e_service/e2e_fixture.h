#pragma once
// The real service between the driver's side of the pipes (driver/channel) and AG Servers
// emulated by agsim, all on this machine. Each test gets a fresh ORVI_ROOT with the product
// keys, an agsim of its own and a service of its own.
//
// Waits are real (the real processes are under test) and bounded by kSafetyMs, which only
// turns a hang into a failure.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/ip_server_list.h"
#include "common/port_keys.h"
#include "common/registry_paths.h"
#include "contracts/driver_channel.h"
#include "driver/channel/driver_channel_client.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/registry/registry.h"
#include "tests/support/product_keys.h"
#include "tests/support/temp_root.h"
#include "tests/agsim/agsim_process.h"
#include "tests/service/service_process.h"

namespace orvi::e2e {

inline constexpr int kSafetyMs = 20000;

// Every reply but the modem-status and sent counts that accompany the data.
inline bool IsEventReply(const channel::Reply& r) {
  return r.kind != channel::ReplyKind::kModemStatus && r.kind != channel::ReplyKind::kSent;
}

using orvi::testing::MultiString;

class ServiceE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_dir_.Valid());
    root_ = root_dir_.path();
    std::string failed;
    ASSERT_TRUE(orvi::testing::CreateProductKeys(&failed)) << failed;
  }

  void TearDown() override {
    service_.reset();
    agsim_.reset();
  }

  // agsim with `config`; fails the test when it does not come up.
  void StartAgsim(const std::string& config) {
    agsim_ = std::make_unique<agsim::testing::AgsimProcess>();
    std::string error;
    ASSERT_TRUE(agsim_->Start(config, &error)) << error;
  }

  uint16_t LinePort(const std::string& server, const std::string& line, const std::string& kind) {
    const uint16_t port = agsim_->Port(server, line, kind);
    EXPECT_NE(port, 0) << server << " " << line << " " << kind << "\n" << agsim_->ports_text();
    return port;
  }

  void StartService(std::vector<std::string> extra_env = {}) {
    std::vector<std::string> env = {"ORVI_ROOT=" + root_, "ORVI_EVENT_LOG=" + EventLogPath(),
                                    "ORVI_NORVANE_DISCOVERY_MS=200"};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    service_ = std::make_unique<testing::ServiceProcess>(std::vector<std::string>{}, env,
                                                          root_ + "/service.stderr");
    ASSERT_TRUE(service_->Started());
    // The service is ready once its sockets take a connection.
    const uint64_t start = platform::SystemClock::Instance().NowMs();
    for (;;) {
      driver::DriverChannel probe;
      if (probe.Connect(platform::RunDir()) == driver::kChannelOk) {
        probe.SendClosePort();
        channel::Reply r;
        ASSERT_EQ(probe.ReadReply(r, kSafetyMs), driver::kChannelOk);
        return;
      }
      ASSERT_LT(platform::SystemClock::Instance().NowMs() - start, uint64_t{kSafetyMs})
          << service_->Stderr();
      ASSERT_FALSE(service_->HasExited()) << service_->Stderr();
      platform::SystemClock::Instance().SleepMs(20);
    }
  }

  std::string EventLogPath() const { return root_ + "/events.log"; }
  std::string EventLog() const { return testing::ReadFile(EventLogPath()); }
  // The event log once it holds `text` (a record may follow the reply that announced it).
  std::string EventLogWith(std::string_view text) const {
    const uint64_t start = platform::SystemClock::Instance().NowMs();
    std::string log = EventLog();
    while (log.find(text) == std::string::npos &&
           platform::SystemClock::Instance().NowMs() - start < uint64_t{kSafetyMs}) {
      platform::SystemClock::Instance().SleepMs(10);
      log = EventLog();
    }
    return log;
  }

  void AddIpServer(const char* name, const char* protocol) {
    ASSERT_EQ(common::WriteIpServerEntry(name, "127.0.0.1", protocol), reg::ERROR_SUCCESS);
  }

  void MapPort(const char* port, std::initializer_list<std::string_view> elements,
               uint32_t connect_time = 0) {
    ASSERT_EQ(common::CreatePortKey(port, 0, connect_time), reg::ERROR_SUCCESS);
    reg::Key product;
    ASSERT_EQ(reg::RegOpenKeyEx(reg::Key::LocalMachine(), common::kProductKeyPath,
                                reg::KEY_ALL_ACCESS, product),
              reg::ERROR_SUCCESS);
    const std::vector<uint8_t> bytes = MultiString(elements);
    ASSERT_EQ(reg::RegSetValueEx(product, port, reg::REG_MULTI_SZ, bytes.data(),
                                 static_cast<reg::Dword>(bytes.size())),
              reg::ERROR_SUCCESS);
  }

  // Connects a set and asks for `port`; the first reply that is not a status or count.
  channel::Reply Open(driver::DriverChannel& ch, const char* port) {
    channel::Reply r;
    EXPECT_EQ(ch.Connect(platform::RunDir()), driver::kChannelOk);
    EXPECT_EQ(ch.SendOpenPort(port), driver::kChannelOk);
    NextEvent(ch, r);
    return r;
  }

  // The next reply that is not a status or count; false on a closed channel or the bound.
  static bool NextEvent(driver::DriverChannel& ch, channel::Reply& r) {
    for (;;) {
      if (ch.ReadReply(r, kSafetyMs) != driver::kChannelOk) {
        r = channel::Reply{};
        return false;
      }
      if (IsEventReply(r)) return true;
    }
  }

  // Writes `bytes` and reads as many back from the line (an echo line returns them).
  static std::string Echo(driver::DriverChannel& ch, std::string_view bytes) {
    EXPECT_EQ(ch.WriteData({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}),
              static_cast<int>(bytes.size()));
    std::string got;
    uint8_t buf[4096];
    while (got.size() < bytes.size()) {
      const int n = ch.ReadData(buf, kSafetyMs);
      if (n <= 0) break;
      got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    }
    return got;
  }

  orvi::testing::TempRoot root_dir_{"orvi-e2e"};
  std::string root_;
  std::unique_ptr<agsim::testing::AgsimProcess> agsim_;
  std::unique_ptr<testing::ServiceProcess> service_;
};

}  // namespace orvi::e2e
