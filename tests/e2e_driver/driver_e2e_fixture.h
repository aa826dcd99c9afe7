#pragma once
// Nothing faked: an application opens a port link, ORVIDriver and ORVI2KService run for real,
// and the far end is agsim (or ser2net), all on loopback. Each test gets a fresh ORVI_ROOT with
// the product keys, an agsim of its own, a service and a driver.
//
// Waits are real (the real processes are under test) and bounded by kSafetyMs, which only
// turns a hang into a failure.

#include <gtest/gtest.h>
#include <termios.h>

#include <initializer_list>
#include <thread>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/ip_server_list.h"
#include "common/port_keys.h"
#include "common/registry_paths.h"
#include "platform/registry/registry.h"
#include "tests/agsim/agsim_process.h"
#include "tests/support/driver_run_test.h"

namespace orvi::driver::e2e {

using testing::App;
using testing::Bytes;
using testing::ChildProcess;
using testing::DriverRun;
using testing::NotifyListener;
using testing::TempRoot;

inline constexpr int kSafetyMs = 20000;
inline constexpr char kUnset[] = "????????";

inline std::string ServiceProgram() { return testing::BinaryDir() + "/Service/host/ORVI2KService"; }

inline uint64_t Fnv1a(const Bytes& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

// agsim's lines for these tests: two loopback plugs and a pty line whose far end a test reads.
// They free themselves at once for a client that reconnects (a port's OpenWait may be 0).
inline constexpr char kAgsimConfig[] = R"(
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
in_use = accept

[line alpha echo2]
general = echo
telnet = 0
raw = 0
in_use = accept

[line alpha pty]
general = pty
backend = pty
telnet = 0
raw = 0
in_use = accept
)";

class DriverE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.Valid());
    for (const char* path : {common::kProductKeyPath, common::kIpServerListKeyPath,
                             common::kDefaultsKeyPath, common::kPortParametersKeyPath}) {
      reg::Key key;
      ASSERT_EQ(reg::RegCreateKeyEx(reg::Key::LocalMachine(), path, "",
                                    reg::REG_OPTION_NON_VOLATILE, reg::KEY_ALL_ACCESS, nullptr,
                                    key, nullptr),
                reg::ERROR_SUCCESS);
    }
    agsim_ = std::make_unique<agsim::testing::AgsimProcess>();
    std::string error;
    ASSERT_TRUE(agsim_->Start(kAgsimConfig, &error)) << error;
    ASSERT_EQ(common::WriteIpServerEntry("alpha", "127.0.0.1", "DADI"), reg::ERROR_SUCCESS);
  }

  void TearDown() override {
    if (driver_.Running()) testing::ExpectCleanStop(driver_);
    StopService();
    agsim_.reset();
  }

  uint16_t LinePort(const std::string& line, const std::string& kind) {
    const uint16_t port = agsim_->Port("alpha", line, kind);
    EXPECT_NE(port, 0) << line << " " << kind << "\n" << agsim_->ports_text();
    return port;
  }

  // A port key and the mapping record of `port`.
  void MapPort(const std::string& port, std::initializer_list<std::string_view> elements) {
    reg::Dword connect_time = 0, use_line_defaults = 0;
    if (common::LookupPortKey(port.c_str(), &connect_time, &use_line_defaults) != 0) {
      ASSERT_EQ(common::CreatePortKey(port.c_str(), 0, 10), reg::ERROR_SUCCESS);
    }
    reg::Key product;
    ASSERT_EQ(reg::RegOpenKeyEx(reg::Key::LocalMachine(), common::kProductKeyPath,
                                reg::KEY_ALL_ACCESS, product),
              reg::ERROR_SUCCESS);
    Bytes bytes;
    for (std::string_view e : elements) {
      for (char c : e) bytes.push_back(static_cast<uint8_t>(c));
      bytes.push_back(0);
    }
    bytes.push_back(0);
    ASSERT_EQ(reg::RegSetValueEx(product, port.c_str(), reg::REG_MULTI_SZ, bytes.data(),
                                 static_cast<reg::Dword>(bytes.size())),
              reg::ERROR_SUCCESS);
  }

  // The port key's "OpenWait" in milliseconds.
  void SetOpenWait(const std::string& port, uint32_t ms) {
    std::string key_name;
    common::EnumPortKeys(common::kServicePortKeys, [&](const char* name, const char* dos) {
      if (port != dos) return true;
      key_name = name;
      return false;
    });
    ASSERT_FALSE(key_name.empty()) << port;
    reg::Key key;
    const std::string path = std::string(common::kPortParametersKeyPath) + "\\" + key_name;
    ASSERT_EQ(reg::RegOpenKeyEx(reg::Key::LocalMachine(), path.c_str(), reg::KEY_ALL_ACCESS, key),
              reg::ERROR_SUCCESS);
    const uint8_t data[4] = {static_cast<uint8_t>(ms), static_cast<uint8_t>(ms >> 8),
                             static_cast<uint8_t>(ms >> 16), static_cast<uint8_t>(ms >> 24)};
    ASSERT_EQ(reg::RegSetValueEx(key, "OpenWait", reg::REG_DWORD, data, sizeof data),
              reg::ERROR_SUCCESS);
  }

  // `port` mapped to a line of alpha, found through the IP server list.
  void MapLine(const std::string& port, const std::string& protocol, const std::string& line) {
    const std::string tcp = std::to_string(LinePort(line, protocol == "Telnet" ? "telnet" : "raw"));
    MapPort(port, {"IP", protocol, tcp, "1", kUnset, kUnset, kUnset, kUnset, "1", "alpha", line,
                   line});
  }

  // `port` mapped straight to a host and TCP port over Telnet.
  void MapDirect(const std::string& port, uint16_t tcp) {
    MapPort(port, {"IP", "Telnet", std::to_string(tcp), "1", kUnset, kUnset, kUnset, kUnset, "2",
                   "127.0.0.1"});
  }

  void StartService() {
    ChildProcess::Options o;
    o.env = {"ORVI_ROOT=" + root_.path(), "ORVI_EVENT_LOG=" + (root_ / "events.log"),
             "NOTIFY_SOCKET=" + service_notify_.path(),
             "ORVI_NORVANE_TARGETS=127.0.0.1:" + std::to_string(agsim_->DiscoveryPort()),
             "ORVI_NORVANE_DISCOVERY_MS=200"};
    o.stderr_path = root_ / ("service" + std::to_string(++service_starts_) + ".log");
    service_ = std::make_unique<ChildProcess>(ServiceProgram(), std::vector<std::string>{}, o);
    ASSERT_TRUE(service_->Started());
    ASSERT_TRUE(service_notify_.WaitFor("READY=1", kSafetyMs)) << service_->Stderr();
  }
  void StopService() {
    if (!service_) return;
    service_->Signal(SIGTERM);
    EXPECT_EQ(service_->WaitExit(), 0) << service_->Stderr();
    service_.reset();
  }
  void StartAll() {
    ASSERT_NO_FATAL_FAILURE(StartService());
    ASSERT_TRUE(driver_.Start()) << driver_.Log();
  }

  // Writes `bytes` from a second thread while reading as many back (an echo line returns
  // them); what came back.
  static Bytes EchoThrough(App& app, const Bytes& bytes) {
    bool written = false;
    std::thread writer([&] { written = app.Write(bytes); });
    Bytes back = app.Read(bytes.size(), kSafetyMs);
    writer.join();
    EXPECT_TRUE(written);
    return back;
  }

  std::string Logs() const {
    return "driver:\n" + driver_.Log() + "\nservice:\n" + (service_ ? service_->Stderr() : "") +
           "\nevents:\n" + testing::ReadWholeFile(root_ / "events.log");
  }

  TempRoot root_;
  DriverRun driver_{root_};
  NotifyListener service_notify_{root_ / "service-notify.sock"};
  std::unique_ptr<ChildProcess> service_;
  int service_starts_ = 0;
  std::unique_ptr<agsim::testing::AgsimProcess> agsim_;
};

}  // namespace orvi::driver::e2e
