// The whole chain broken on purpose: an application moves bytes through a port of ORVIDriver,
// served by ORVI2KService, to a line on 127.0.0.1, and one thing goes wrong on the way. Each row
// of the table says what breaks and when, what the application must see of the bytes in
// flight, and that the chain recovers: the service's sessions end without leaving threads,
// descriptors or connections behind, and the port carries a whole transfer again.
//
// Bounds on waiting are hang detectors, far above the specified windows; no timing is judged.

#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bench/chain/app_port.h"
#include "bench/chain/chain.h"
#include "bench/chain/loopback_peer.h"
#include "bench/chain/payload.h"
#include "bench/chain/proc_stats.h"
#include "driver/channel/driver_channel_client.h"
#include "platform/paths.h"

namespace orvi::bench {
namespace {

constexpr char kPort[] = "COM1";
// Any outcome must come within this; the longest specified wait on the way is the open's
// 2000 ms plus the login dialogue's 3000 ms.
constexpr int kOutcomeMs = 30000;
constexpr size_t kTransferBytes = 256 * 1024;
constexpr size_t kMidTransferBytes = 64 * 1024;
constexpr size_t kReopenBytes = 64 * 1024;
// An application that stops reading may fill the kernel's buffers on the way (several MiB on
// loopback), never more than this.
constexpr size_t kStalledWriteCap = 96u << 20;
// What the service and the driver may grow by while an application does not read.
constexpr int64_t kStalledGrowthKiB = 8 * 1024;

enum class Remote {
  kPeerEcho,     // the loopback peer's echo
  kPeerSilent,   // accepts and never answers
  kAgsimEcho,    // an agsim echo line, a server process of its own
};

enum class When {
  kBeforeOpen,
  kMidTransfer,   // once kMidTransferBytes have come back
  kReaderStops,   // the application stops reading; the fault runs once its writes stall
};

// What the application sees of the bytes it sent. When the line breaks, the bytes on their way
// at that moment may be lost, as on a serial line that drops; none may be changed, repeated or
// reordered, and the break must reach the application.
enum class InFlight {
  kWhole,             // every byte back, hashes equal
  kPrefixThenHangUp,  // what came back is exactly the start of what went out; then a hang-up
  kHangUpBeforeData,  // the open is refused: the port hangs up before any byte
  kNoPort,            // the port is not offered, and the service refuses an open
};

class FaultRun;

struct Scenario {
  const char* name;
  const char* protocol;
  Remote remote;
  bool login_dialogue;  // the mapping answers "Login:" / "Password:" itself
  When when;
  void (*fault)(FaultRun&);
  InFlight in_flight;
  // The user is told (the service's message on standard error).
  bool reported;
  void (*recover)(FaultRun&);
  // After recovery the port carries a whole transfer again.
  bool reopen_carries;
};

std::string Program(const char* name) {
  const char* dir = std::getenv("ORVI_BINARY_DIR");
  const std::string base = dir != nullptr ? dir : ORVI_TEST_BINARY_DIR;
  if (std::strcmp(name, "service") == 0) return base + "/Service/host/ORVI2KService";
  if (std::strcmp(name, "driver") == 0) return base + "/driver/orvidriver/ORVIDriver";
  return base + "/agsim/agsim";
}

std::vector<uint8_t> MappingBytes(const std::vector<std::string>& elements) {
  std::vector<uint8_t> out;
  for (const auto& e : elements) {
    out.insert(out.end(), e.begin(), e.end());
    out.push_back(0);
  }
  out.push_back(0);
  return out;
}

// Waits until `done` holds or the bound passes.
bool Eventually(const std::function<bool()>& done, int bound_ms = kOutcomeMs) {
  const uint64_t deadline = SteadyNs() + static_cast<uint64_t>(bound_ms) * 1000000ull;
  while (!done()) {
    if (SteadyNs() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Replies to an open of `port` made on the service's pipes (the driver's side played here),
// up to RepClosed; modem-status reports left out.
std::vector<channel::ReplyKind> OpenOnPipes(const char* port) {
  std::vector<channel::ReplyKind> replies;
  driver::DriverChannel ch;
  if (ch.Connect(platform::RunDir()) != driver::kChannelOk) return replies;
  if (ch.SendOpenPort(port) != driver::kChannelOk) return replies;
  channel::Reply r;
  while (ch.ReadReply(r, kOutcomeMs) == driver::kChannelOk) {
    if (r.kind == channel::ReplyKind::kModemStatus) continue;
    replies.push_back(r.kind);
    if (r.kind == channel::ReplyKind::kClosed) break;
  }
  return replies;
}

const std::vector<channel::ReplyKind> kRefused{channel::ReplyKind::kOpenFailed,
                                               channel::ReplyKind::kClosed};

// One scenario's world: the chain, the remote end, the application's port.
class FaultRun {
 public:
  explicit FaultRun(const Scenario& s)
      : scenario(s), chain({Program("service"), Program("driver"), Program("agsim")}) {}
  ~FaultRun() {
    if (locker != nullptr) sqlite3_close(locker);
  }

  bool SetUp(std::string* error) {
    if (!chain.Init(error)) return false;
    echo = peer.Listen(PeerMode::kEcho, std::string(scenario.protocol) == "Telnet");
    silent = peer.Listen(PeerMode::kSilent, false);
    if (echo == 0 || silent == 0 || !peer.Start()) {
      *error = "the loopback peer cannot listen";
      return false;
    }
    uint16_t tcp_port = scenario.remote == Remote::kPeerSilent ? silent : echo;
    if (scenario.remote == Remote::kAgsimEcho) {
      if (!chain.StartAgsim(AgsimConfig(0), error)) return false;
      tcp_port = chain.AgsimPort("agsim-faults", "echo", RemoteKind());
      agsim_port = tcp_port;
    }
    listener = tcp_port;
    if (!chain.MapPort(kPort, scenario.protocol, tcp_port, 0, error)) return false;
    if (scenario.login_dialogue) {
      chain.WriteMappingBytes(kPort, MappingBytes({"IP", scenario.protocol,
                                                   std::to_string(tcp_port), "0", "Login:",
                                                   "Password:", "demo", "demo", "1",
                                                   kChainServer, "line", "line"}));
    }
    if (!chain.StartService(error) || !chain.StartDriver(error)) return false;
    TakeBaseline();
    return true;
  }

  std::string RemoteKind() const {
    return std::string(scenario.protocol) == "Telnet" ? "telnet" : "raw";
  }

  std::string AgsimConfig(uint16_t fixed_port) const {
    const std::string port = std::to_string(fixed_port);
    const bool telnet = RemoteKind() == "telnet";
    return "[server agsim-faults]\ntype = DADI\nport = 0\n"
           "[line agsim-faults echo]\ngeneral = echo\n"
           "telnet = " + (telnet ? port : std::string("off")) + "\n"
           "raw = " + (telnet ? std::string("off") : port) + "\n";
  }

  // The service's threads and descriptors with no port open. What the service keeps for good
  // once it has served an open (the store's connection) is counted in: one refused open first.
  void TakeBaseline() {
    service_pid = chain.service().pid();
    OpenOnPipes("COM99");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    base_threads = ThreadCount(service_pid);
    base_fds = OpenFdCount(service_pid);
  }

  // Sessions over: the service is back to its baseline and the remote end has no connection.
  ::testing::AssertionResult SessionsEnded() {
    if (chain.service().pid() == service_pid && chain.service().Running()) {
      int64_t threads = -1, fds = -1;
      const bool back = Eventually([&] {
        threads = ThreadCount(service_pid);
        fds = OpenFdCount(service_pid);
        return threads == base_threads && fds == base_fds;
      });
      if (!back) {
        return ::testing::AssertionFailure()
               << "the service kept " << threads << " threads (" << base_threads << " before) and "
               << fds << " descriptors (" << base_fds << " before)";
      }
    }
    if (scenario.remote != Remote::kAgsimEcho && !peer.WaitOpenCount(listener, 0, kOutcomeMs)) {
      return ::testing::AssertionFailure()
             << peer.OpenCount(listener) << " connection(s) to the remote end stayed open";
    }
    return ::testing::AssertionSuccess();
  }

  // Echoes `bytes` through the port; the scenario's fault runs at its moment. `sent` and `got`
  // are what went out and what came back; the result is how the application's side ended.
  PortEnd Transfer(size_t bytes, bool with_fault) {
    sent = MakePayload(bytes, 42 + transfers++);
    got.clear();
    size_t written = 0;
    bool fault_done = !with_fault || scenario.when == When::kBeforeOpen;
    const bool stop_reading = with_fault && scenario.when == When::kReaderStops;
    uint64_t last_progress = SteadyNs();
    const uint64_t deadline = SteadyNs() + 180000ull * 1000000ull;
    while (SteadyNs() < deadline) {
      const bool reading = !stop_reading || fault_done;
      if (!fault_done && scenario.when == When::kMidTransfer && got.size() >= kMidTransferBytes) {
        scenario.fault(*this);
        fault_done = true;
      }
      if (written == sent.size() && got.size() >= written) return PortEnd::kDone;
      // Until a mid-transfer fault has struck, only part of the payload goes out: on a fast
      // chain the whole of it could otherwise come back before the fault takes effect.
      const size_t may_write = fault_done || scenario.when != When::kMidTransfer
                                   ? sent.size()
                                   : std::min(sent.size(), 2 * kMidTransferBytes);
      pollfd p{app.fd(), static_cast<short>((reading ? POLLIN : 0) |
                                            (written < may_write ? POLLOUT : 0)),
               0};
      if (poll(&p, 1, 100) < 0 && errno != EINTR) return PortEnd::kError;
      if ((p.revents & POLLOUT) != 0) {
        const ssize_t n = write(app.fd(), sent.data() + written, may_write - written);
        if (n > 0) {
          written += static_cast<size_t>(n);
          last_progress = SteadyNs();
        }
      }
      if (reading && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        const size_t before = got.size();
        app.ReadAvailable(&got);
        if (got.size() == before && (p.revents & (POLLHUP | POLLERR)) != 0) {
          return PortEnd::kHangUp;
        }
      }
      if (!reading && (p.revents & (POLLHUP | POLLERR)) != 0) return PortEnd::kHangUp;
      // Stalled: nothing more goes out although the application still has bytes to write.
      if (stop_reading && !fault_done &&
          (SteadyNs() - last_progress > 1000000000ull || written >= kStalledWriteCap)) {
        stalled_written = written;
        scenario.fault(*this);
        fault_done = true;
        sent.resize(written);  // what the application managed to write is what must come back
      }
      if (stop_reading && !fault_done && written == sent.size()) {
        sent.resize(std::min(sent.size() * 2, kStalledWriteCap), 0);
        const std::vector<uint8_t> more = MakePayload(sent.size() - written, 99 + written);
        std::copy(more.begin(), more.end(), sent.begin() + static_cast<ptrdiff_t>(written));
      }
    }
    return PortEnd::kTimeout;
  }

  const Scenario& scenario;
  Chain chain;
  LoopbackPeer peer;
  uint16_t echo = 0;
  uint16_t silent = 0;
  uint16_t listener = 0;
  uint16_t agsim_port = 0;
  pid_t service_pid = -1;
  int64_t base_threads = -1;
  int64_t base_fds = -1;
  AppPort app;
  std::vector<uint8_t> sent, got;
  size_t stalled_written = 0;
  int64_t rss_at_open = 0;
  int transfers = 0;
  std::vector<uint8_t> good_store;
  sqlite3* locker = nullptr;
};

// ----- the faults -----

void ResetConnection(FaultRun& r) { r.peer.DropAll(r.listener, true); }
void CloseConnection(FaultRun& r) { r.peer.DropAll(r.listener, false); }
void KillAgsim(FaultRun& r) { r.chain.agsim().Kill(); }
void KillDriver(FaultRun& r) { r.chain.driver().Kill(); }
void KillService(FaultRun& r) { r.chain.service().Kill(); }

void RestartAgsimOnItsPort(FaultRun& r) {
  std::string error;
  ASSERT_TRUE(r.chain.StartAgsim(r.AgsimConfig(r.agsim_port), &error)) << error;
  ASSERT_EQ(r.chain.AgsimPort("agsim-faults", "echo", r.RemoteKind()), r.agsim_port);
}

void RestartDriver(FaultRun& r) {
  std::string error;
  ASSERT_TRUE(r.chain.StartDriver(&error)) << error;
}

// While the service is down an open fails at once; then it comes back on its old sockets.
void OpenWhileDownThenRestartService(FaultRun& r) {
  ASSERT_TRUE(WaitForPath(r.chain.LinkPath(kPort), kOutcomeMs));
  AppPort app;
  // The hang-up may come before the application has set its line up; that is the same answer.
  const int err = app.Open(r.chain.LinkPath(kPort));
  if (err == 0) {
    std::vector<uint8_t> got;
    EXPECT_EQ(app.ReadUntilHangUp(&got, kOutcomeMs), PortEnd::kHangUp);
    EXPECT_TRUE(got.empty());
  } else {
    EXPECT_EQ(err, EIO) << std::strerror(err);
  }
  app.Close();
  std::string error;
  ASSERT_TRUE(r.chain.StartService(&error)) << error;
  r.TakeBaseline();
}

// A writer holds the store's write lock for the whole session (a console in a long
// transaction): readers must still get through.
void LockStore(FaultRun& r) {
  ASSERT_EQ(sqlite3_open(r.chain.StorePath().c_str(), &r.locker), SQLITE_OK);
  sqlite3_busy_timeout(r.locker, 5000);
  ASSERT_EQ(sqlite3_exec(r.locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(r.locker, "CREATE TABLE held(x)", nullptr, nullptr, nullptr), SQLITE_OK);
}

void UnlockStore(FaultRun& r) {
  sqlite3_exec(r.locker, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(r.locker);
  r.locker = nullptr;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteInPlace(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// The store turns to garbage while nothing runs (a disk fault, a broken restore); the programs
// start on it.
void CorruptStoreAndRestart(FaultRun& r) {
  EXPECT_EQ(r.chain.StopDriver(), "exit 0");
  EXPECT_EQ(r.chain.StopService(), "exit 0");
  // The last to close the store folds its journal into the file.
  r.chain.ReleaseStore();
  r.good_store = ReadBytes(r.chain.StorePath());
  ASSERT_FALSE(r.good_store.empty());
  ASSERT_FALSE(std::filesystem::exists(r.chain.StorePath() + "-wal"));
  WriteInPlace(r.chain.StorePath(), MakePayload(r.good_store.size(), 5));
  std::string error;
  ASSERT_TRUE(r.chain.StartService(&error)) << error;
  r.TakeBaseline();
  // The driver offers no port it cannot read, and waits for the store to come right.
  ASSERT_TRUE(r.chain.StartDriver(&error, false)) << error;
}

void RestoreStore(FaultRun& r) {
  WriteInPlace(r.chain.StorePath(), r.good_store);
  EXPECT_TRUE(WaitForPath(r.chain.LinkPath(kPort), kOutcomeMs));
  // Only now can the service keep a connection to the store.
  r.TakeBaseline();
}

// The application has stopped reading and its writes have stalled: the chain holds only its
// bounded buffers meanwhile.
void CheckBoundedWhileStalled(FaultRun& r) {
  EXPECT_LT(r.stalled_written, kStalledWriteCap) << "the writes never stalled";
  const int64_t service = RssKiB(r.chain.service().pid());
  const int64_t driver = RssKiB(r.chain.driver().pid());
  ASSERT_GT(service, 0);
  ASSERT_GT(driver, 0);
  EXPECT_LT(service + driver - r.rss_at_open, kStalledGrowthKiB)
      << r.stalled_written << " bytes written without reading";
}

// clang-format off
const Scenario kScenarios[] = {
  // name                          protocol  remote              login  when                 fault                     in flight                     reported recover                          reopen
  {"ServerResetsMidTransfer",      "Raw",    Remote::kPeerEcho,   false, When::kMidTransfer, ResetConnection,          InFlight::kPrefixThenHangUp, true,   nullptr,                          true},
  {"ServerClosesMidTransfer",      "Telnet", Remote::kPeerEcho,   false, When::kMidTransfer, CloseConnection,          InFlight::kPrefixThenHangUp, true,   nullptr,                          true},
  {"ServerRestarts",               "Raw",    Remote::kAgsimEcho,  false, When::kMidTransfer, KillAgsim,                InFlight::kPrefixThenHangUp, true,   RestartAgsimOnItsPort,            true},
  {"ServerAcceptsButNeverAnswers", "Telnet", Remote::kPeerSilent, true,  When::kBeforeOpen,  nullptr,                  InFlight::kHangUpBeforeData, false,  nullptr,                          false},
  {"ApplicationStopsReading",      "Raw",    Remote::kPeerEcho,   false, When::kReaderStops, CheckBoundedWhileStalled, InFlight::kWhole,            false,  nullptr,                          true},
  {"StoreLockedByAWriter",         "Raw",    Remote::kPeerEcho,   false, When::kBeforeOpen,  LockStore,                InFlight::kWhole,            false,  UnlockStore,                      true},
  {"StoreCorrupt",                 "Raw",    Remote::kPeerEcho,   false, When::kBeforeOpen,  CorruptStoreAndRestart,   InFlight::kNoPort,           false,  RestoreStore,                     true},
  {"DriverKilledWhilePortOpen",    "Telnet", Remote::kPeerEcho,   false, When::kMidTransfer, KillDriver,               InFlight::kPrefixThenHangUp, false,  RestartDriver,                    true},
  {"ServiceKilledAndRestarted",    "Raw",    Remote::kPeerEcho,   false, When::kMidTransfer, KillService,              InFlight::kPrefixThenHangUp, false,  OpenWhileDownThenRestartService,  true},
};
// clang-format on

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

bool IsPrefix(const std::vector<uint8_t>& part, const std::vector<uint8_t>& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

class FaultScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultScenario, BytesInFlightAndRecovery) {
  const Scenario& s = GetParam();
  FaultRun run(s);
  std::string error;
  ASSERT_TRUE(run.SetUp(&error)) << error << "\n" << run.chain.LogTails();

  if (s.when == When::kBeforeOpen && s.fault != nullptr) {
    s.fault(run);
    if (::testing::Test::HasFatalFailure()) return;
  }

  const std::string link = run.chain.LinkPath(kPort);
  if (s.in_flight == InFlight::kNoPort) {
    EXPECT_FALSE(std::filesystem::exists(link)) << "the port is offered";
    EXPECT_EQ(OpenOnPipes(kPort), kRefused);
  } else {
    ASSERT_TRUE(WaitForPath(link, kOutcomeMs));
    ASSERT_EQ(run.app.Open(link), 0);
    run.rss_at_open = RssKiB(run.chain.service().pid()) + RssKiB(run.chain.driver().pid());
    const PortEnd end = run.Transfer(kTransferBytes, true);
    switch (s.in_flight) {
      case InFlight::kWhole:
        EXPECT_EQ(end, PortEnd::kDone) << PortEndText(end);
        EXPECT_EQ(run.got.size(), run.sent.size());
        EXPECT_EQ(HashBytes(run.got), HashBytes(run.sent));
        break;
      case InFlight::kPrefixThenHangUp:
        EXPECT_EQ(end, PortEnd::kHangUp) << PortEndText(end);
        EXPECT_GE(run.got.size(), kMidTransferBytes);
        EXPECT_TRUE(IsPrefix(run.got, run.sent))
            << run.got.size() << " bytes came back, not the start of what went out";
        break;
      case InFlight::kHangUpBeforeData:
        EXPECT_EQ(end, PortEnd::kHangUp) << PortEndText(end);
        EXPECT_TRUE(run.got.empty());
        break;
      case InFlight::kNoPort:
        break;
    }
    run.app.Close();
  }
  if (::testing::Test::HasFatalFailure()) return;

  const bool reported =
      run.chain.ServiceLog().find("A Communications Error occured") != std::string::npos;
  EXPECT_EQ(reported, s.reported) << run.chain.ServiceLog();
  // The driver's death ends the service's sessions by itself.
  EXPECT_TRUE(run.SessionsEnded()) << run.chain.LogTails();

  if (s.recover != nullptr) {
    s.recover(run);
    if (::testing::Test::HasFatalFailure()) return;
  }
  if (s.reopen_carries) {
    ASSERT_TRUE(WaitForPath(link, kOutcomeMs));
    ASSERT_EQ(run.app.Open(link), 0);
    const PortEnd end = run.Transfer(kReopenBytes, false);
    EXPECT_EQ(end, PortEnd::kDone) << PortEndText(end) << "\n" << run.chain.LogTails();
    EXPECT_EQ(HashBytes(run.got), HashBytes(run.sent));
    run.app.Close();
    EXPECT_TRUE(run.SessionsEnded()) << run.chain.LogTails();
  }
  EXPECT_EQ(run.chain.StopDriver(), "exit 0") << run.chain.DriverLog();
  EXPECT_EQ(run.chain.StopService(), "exit 0") << run.chain.ServiceLog();
}

INSTANTIATE_TEST_SUITE_P(Chain, FaultScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvi::bench
