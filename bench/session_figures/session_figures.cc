// Two figures of the port sessions, measured on the real service with agsim on loopback:
//   idle CPU: the service's user + system time over a quiet window with N Raw sessions open;
//   round trip: one byte written by the driver's side, echoed by the line, read back.
// Prints the figures; asserts nothing.
//
//   session_figures [--sessions N] [--idle-seconds S] [--round-trips R] [--protocol Raw|Telnet]

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ip_server_list.h"
#include "common/port_keys.h"
#include "common/registry_paths.h"
#include "driver/channel/driver_channel_client.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/registry/registry.h"
#include "tests/agsim/agsim_process.h"
#include "tests/support/product_keys.h"

namespace {

using orvi::platform::SystemClock;

// This bound applies to each reply wait, each echo read, and the wait for the service to accept a
// channel.
constexpr int kSafetyMs = 20000;

// main clamps each of these values, and any protocol other than "Telnet" becomes "Raw".
struct Options {
  int sessions = 20;
  int idle_seconds = 10;
  int round_trips = 2000;
  std::string protocol = "Raw";
};

// Returning false lets each caller write `return Fail(...)` in a single step.
bool Fail(const std::string& what) {
  std::fprintf(stderr, "session_figures: %s\n", what.c_str());
  return false;
}

// utime + stime of a process, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields are parsed after the last ')', because the command name inside the parentheses may
  // itself contain spaces or ')'. An unreadable file holds no ')' and yields -1.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  long utime = 0, stime = 0;
  // Counting starts at 3 because the text after ") " begins with the third field, so i reaches 14
  // and 15 exactly at utime and stime.
  for (int i = 3; i <= 15 && (fields >> f); ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) stime = std::stol(f);
  }
  return utime + stime;
}

// The service in the background with its own environment; its standard error to a file.
pid_t StartService(const std::string& program, const std::string& root) {
  // The child's environment holds only ORVI_ROOT. Its standard error goes to a file if that file
  // can be opened. If execve fails, the child exits with 127; if fork fails, the -1 returned is
  // caught by the pid <= 0 check.
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open((root + "/service.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, STDERR_FILENO);
    const std::string env_root = "ORVI_ROOT=" + root;
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    char* envp[] = {const_cast<char*>(env_root.c_str()), nullptr};
    execve(argv[0], argv, envp);
    _exit(127);
  }
  return pid;
}

// Ends the service however the run ends.
struct ChildGuard {
  // On any early return from Run, this kills and reaps the service. Run sets pid to -1 after its
  // own SIGTERM and waitpid, so the guard then does nothing.
  pid_t pid = -1;
  ~ChildGuard() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
  }
};

// The steady clock makes round trips immune to changes of the wall clock.
uint64_t NowUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// After creating the port key, this writes the port's record as REG_MULTI_SZ: each field is
// followed by a NUL, and one extra NUL ends the list. The record carries the protocol, agsim's TCP
// port, the server name "bench" that Run writes as the IP server entry, and the line name.
bool MapLine(const std::string& port_name, const std::string& protocol, uint16_t tcp_port,
             const std::string& line) {
  if (orvi::common::CreatePortKey(port_name.c_str(), 0, 0) != orvi::reg::ERROR_SUCCESS) return false;
  orvi::reg::Key product;
  if (orvi::reg::RegOpenKeyEx(orvi::reg::Key::LocalMachine(), orvi::common::kProductKeyPath,
                              orvi::reg::KEY_ALL_ACCESS, product) != orvi::reg::ERROR_SUCCESS) {
    return false;
  }
  std::string record;
  for (const std::string& e : {std::string("IP"), protocol, std::to_string(tcp_port),
                               std::string("1"), std::string("????????"), std::string("????????"),
                               std::string("????????"), std::string("????????"), std::string("1"),
                               std::string("bench"), line, line}) {
    record += e;
    record.push_back('\0');
  }
  record.push_back('\0');
  return orvi::reg::RegSetValueEx(product, port_name.c_str(), orvi::reg::REG_MULTI_SZ,
                                  reinterpret_cast<const uint8_t*>(record.data()),
                                  static_cast<orvi::reg::Dword>(record.size())) ==
         orvi::reg::ERROR_SUCCESS;
}

bool OpenConnected(orvi::driver::DriverChannel& ch, const std::string& port) {
  if (ch.Connect(orvi::platform::RunDir()) != orvi::driver::kChannelOk) return false;
  if (ch.SendOpenPort(port) != orvi::driver::kChannelOk) return false;
  orvi::channel::Reply r;
  // Modem-status replies may come before kConnected and are skipped. Any other reply kind, a
  // channel error or a timeout after kSafetyMs fails the open.
  while (ch.ReadReply(r, kSafetyMs) == orvi::driver::kChannelOk) {
    if (r.kind == orvi::channel::ReplyKind::kConnected) return true;
    if (r.kind != orvi::channel::ReplyKind::kModemStatus) return false;
  }
  return false;
}

bool Run(const Options& o, const std::string& service_program) {
  char tmpl[] = "/tmp/orvi-figures-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return Fail("mkdtemp");
  const std::string root = tmpl;
  // Helpers called in this process, such as CreateProductKeys, see the same ORVI_ROOT that the
  // service is given.
  setenv("ORVI_ROOT", root.c_str(), 1);
  if (!orvi::testing::CreateProductKeys()) return Fail("store");
  if (orvi::common::WriteIpServerEntry("bench", "127.0.0.1", "DADI") != orvi::reg::ERROR_SUCCESS) {
    return Fail("ip server entry");
  }

  const bool telnet = o.protocol == "Telnet";
  std::string config = "[server bench]\ntype = DADI\nport = 0\n";
  // There is one echo line per session; the protocol not chosen is turned off, and the chosen
  // one's port is read back with agsim.Port.
  for (int i = 1; i <= o.sessions; ++i) {
    config += "[line bench echo" + std::to_string(i) + "]\ngeneral = echo\n" +
              (telnet ? "telnet = 0\nraw = off\n" : "telnet = off\nraw = 0\n");
  }
  orvi::agsim::testing::AgsimProcess agsim;
  std::string error;
  if (!agsim.Start(config, &error)) return Fail("agsim: " + error);
  for (int i = 1; i <= o.sessions; ++i) {
    const std::string line = "echo" + std::to_string(i);
    if (!MapLine("COM" + std::to_string(i), o.protocol, agsim.Port("bench", line, telnet ? "telnet" : "raw"),
                 line)) {
      return Fail("mapping");
    }
  }

  const pid_t pid = StartService(service_program, root);
  if (pid <= 0) return Fail("service did not start");
  ChildGuard guard{pid};
  // Each channel stays open until the end so that every session remains connected through the idle
  // window.
  std::vector<orvi::driver::DriverChannel> channels(static_cast<size_t>(o.sessions));
  const uint64_t start = SystemClock::Instance().NowMs();
  // A throwaway channel is retried every 20 ms; a successful connect shows the service is
  // accepting before the sessions open.
  while (orvi::driver::DriverChannel().Connect(orvi::platform::RunDir()) != orvi::driver::kChannelOk) {
    if (SystemClock::Instance().NowMs() - start > kSafetyMs) return Fail("service not ready");
    SystemClock::Instance().SleepMs(20);
  }
  for (int i = 0; i < o.sessions; ++i) {
    if (!OpenConnected(channels[static_cast<size_t>(i)], "COM" + std::to_string(i + 1))) {
      return Fail("COM" + std::to_string(i + 1) + " did not connect");
    }
  }
  // Idle: every session open and connected, nothing to carry.
  SystemClock::Instance().SleepMs(1000);
  // The one-second pause before this keeps the work of connecting out of the count. idle_s is
  // measured rather than taken as idle_seconds, because the sleep can run long.
  const long ticks_before = CpuTicks(pid);
  const uint64_t idle_start = SystemClock::Instance().NowMs();
  SystemClock::Instance().SleepMs(static_cast<uint32_t>(o.idle_seconds) * 1000u);
  const long ticks_after = CpuTicks(pid);
  const double idle_s = static_cast<double>(SystemClock::Instance().NowMs() - idle_start) / 1000.0;
  // Ticks divided by _SC_CLK_TCK give seconds; for example, 25 ticks at 100 Hz is 0.250 s.
  const long hz = sysconf(_SC_CLK_TCK);
  std::printf("idle: %d open %s sessions, %.1f s: %ld ticks of CPU (%.3f s at %ld Hz)\n",
              o.sessions, o.protocol.c_str(), idle_s, ticks_after - ticks_before,
              static_cast<double>(ticks_after - ticks_before) / static_cast<double>(hz), hz);

  // Round trips of one byte through the first session. Its replies are read all along, as a
  // driver does: a session reports the modem status on every pass.
  orvi::driver::DriverChannel& ch = channels[0];
  // The thread checks `done` after each ReadReply, which waits at most 100 ms, so join returns
  // soon after `done` is set.
  std::atomic<bool> done{false};
  std::thread replies([&] {
    orvi::channel::Reply r;
    while (!done) ch.ReadReply(r, 100);
  });
  std::vector<double> us;
  us.reserve(static_cast<size_t>(o.round_trips));
  for (int i = 0; i < o.round_trips; ++i) {
    // Each trip's byte differs from the previous trip's, so an echo of the previous byte fails the
    // check.
    const uint8_t out = static_cast<uint8_t>(i);
    uint8_t in = 0;
    const uint64_t t0 = NowUs();
    if (ch.WriteData({&out, 1}) != 1) {
      // The thread is stopped and joined before returning, because destroying a joinable
      // std::thread calls std::terminate.
      done = true;
      replies.join();
      return Fail("write");
    }
    const int got = ch.ReadData({&in, 1}, kSafetyMs);
    if (got != 1 || in != out) {
      done = true;
      replies.join();
      return Fail("echo " + std::to_string(i) + ": " + std::to_string(got) + " " + std::to_string(in));
    }
    us.push_back(static_cast<double>(NowUs() - t0));
  }
  done = true;
  replies.join();
  // Percentiles are taken by index after sorting: for 2000 trips they are us[1000], us[1800] and
  // us[1980]. Since main clamps round_trips to at least 1, us is never empty.
  std::sort(us.begin(), us.end());
  double sum = 0;
  for (double v : us) sum += v;
  std::printf("round trip of one byte, %s session, %d trips: median %.0f us, p90 %.0f us, "
              "p99 %.0f us, mean %.0f us\n",
              o.protocol.c_str(), o.round_trips, us[us.size() / 2], us[us.size() * 9 / 10], us[us.size() * 99 / 100],
              sum / static_cast<double>(us.size()));

  // Ports are closed before the service receives SIGTERM. The temporary root is removed only on
  // this path, with any error absorbed by ec.
  for (auto& c : channels) {
    c.SendClosePort();
    c.Close();
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  guard.pid = -1;
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return true;
}

}  // namespace

// Flags are read in pairs and unknown ones are skipped. atoi turns text that is not a number into
// 0, which the clamp then raises to 1. The service's path comes from SERVICE_BINARY, and any
// failure of Run exits with 1.
int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (arg == "--sessions") o.sessions = std::clamp(value, 1, 200);
    if (arg == "--idle-seconds") o.idle_seconds = std::clamp(value, 1, 600);
    if (arg == "--round-trips") o.round_trips = std::clamp(value, 1, 1000000);
    if (arg == "--protocol") o.protocol = std::string(argv[i + 1]) == "Telnet" ? "Telnet" : "Raw";
  }
  return Run(o, SERVICE_BINARY) ? 0 : 1;
}
