// ORVIDriver: the virtual serial ports of ORVI2000, one pseudo-terminal per configured port.

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "driver/orvidriver/control_client.h"
#include "common/serial_device_map.h"
#include "driver/orvidriver/driver_daemon.h"
#include "driver/orvidriver/port_links.h"
#include "driver/orvidriver/status_text.h"
#include "platform/clock.h"
#include "platform/paths.h"

#ifndef ORVI_VERSION_TEXT
#define ORVI_VERSION_TEXT "unknown"
#endif

namespace {

constexpr char kUsage[] =
    "Usage: ORVIDriver [--help | --version]\n"
    "       ORVIDriver status [PORT]\n"
    "       ORVIDriver cleanup\n"
    "\n"
    "Makes the virtual serial ports of ORVI2000: one pseudo-terminal for every port configured\n"
    "in the store, reachable as a link named after the port (COM5) in the port-link folder.\n"
    "An application opens the link like any serial port; ORVI2KService carries its bytes,\n"
    "line settings and modem lines to the mapped line of an AG Server.\n"
    "\n"
    "  (no argument)  run in the foreground until SIGTERM or SIGINT; SIGHUP re-reads the\n"
    "                 ports (they are also picked up when the store changes); reports READY=1\n"
    "                 to systemd when NOTIFY_SOCKET is set\n"
    "  status [PORT]  show a port (or every port): its pseudo-terminal, session, last modem\n"
    "                 status, DTR and RTS, line settings, and the session's bytes each way;\n"
    "                 to a user who may not open the port only whether it is in use\n"
    "  cleanup        remove the port links and serial device map entries of a driver that\n"
    "                 ended without removing them (its unit runs this after it ends); does\n"
    "                 nothing while a driver answers\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "Environment:\n"
    "  ORVI_ROOT      keep the store, sockets and port links under this folder\n"
    "\n"
    "A pseudo-terminal keeps 8 data bits and no parity and has no modem lines. Run an\n"
    "application under the preload library to lift that:\n"
    "  orvirun APPLICATION ...      (or LD_PRELOAD=liborvi_preload.so APPLICATION ...)\n";

// Signals are blocked before the worker thread starts, so the thread inherits the mask and only
// this thread's sigwait() takes them; a nonzero result of Start() is returned as the exit status
// without starting the worker.
int RunDaemon() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  // Blocked in every thread; this one takes them with sigwait().
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // With SIGPIPE ignored, a write to a socket or pipe whose other end has closed fails with an
  // error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  orvi::driver::DriverDaemon daemon(orvi::platform::SystemClock::Instance());
  const int started = daemon.Start();
  if (started != 0) return started;
  // The lambda holds `daemon` by reference, so the worker must be joined before this function
  // returns and `daemon` is destroyed.
  std::thread worker([&] { daemon.Run(); });
  for (;;) {
    int signo = 0;
    // A failed sigwait() just waits again.
    if (sigwait(&signals, &signo) != 0) continue;
    if (signo == SIGHUP) {
      daemon.Rescan();
      continue;
    }
    // Only SIGTERM and SIGINT get here, and either one ends the loop.
    break;
  }
  // Stop() comes before join(), because join() waits until Run() has returned.
  daemon.Stop();
  worker.join();
  return 0;
}

// Port names that have a link into /dev/pts in the port-link folder.
std::vector<std::string> LinkedPorts() {
  std::vector<std::string> names;
  const std::string dir = orvi::platform::PortLinkDir();
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    // This skips "." and "..", and also any hidden entry.
    if (e->d_name[0] == '.') continue;
    char target[256];
    // readlink() succeeds only on a symbolic link, so plain files in the folder are left out; the
    // target itself is not kept.
    const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n > 0) names.emplace_back(e->d_name);
  }
  closedir(d);
  // Sorting makes a bare `status` list the ports in name order.
  std::sort(names.begin(), names.end());
  return names;
}

// Each port is asked separately, and the exit status is 1 if any port failed. Nothing answering at
// all stops the loop at once with 1.
int ShowStatus(const std::vector<std::string>& wanted) {
  using namespace orvi::driver;
  const std::string socket_path = orvi::platform::RunDir() + "/" + kControlSocketName;
  std::vector<std::string> ports = wanted.empty() ? LinkedPorts() : wanted;
  if (ports.empty()) {
    std::puts("no ports");
    return 0;
  }
  int status = 0;
  for (const auto& name : ports) {
    ControlRequest request;
    request.verb = ControlVerb::kStatus;
    // A name longer than kReportPortChars cannot fit the request's port field, so it is reported
    // as unknown without asking the driver.
    if (name.size() > kReportPortChars) {
      std::fprintf(stderr, "ORVIDriver: %s: no such port\n", name.c_str());
      status = 1;
      continue;
    }
    std::snprintf(request.port, sizeof request.port, "%s", name.c_str());
    char reply[kControlMessageMax];
    const int r = AskDriver(socket_path.c_str(), request, -1, reply, sizeof reply, 5000);
    if (r == kAskNoDriver) {
      std::fprintf(stderr, "ORVIDriver: not running (nothing answers on %s)\n",
                   socket_path.c_str());
      return 1;
    }
    PortReport report;
    PortSummary summary;
    // The reply is tried as a summary first, the form sent to a user who may not open the port,
    // and as a full report only after that.
    if (r == kAskOk && ParsePortSummary(reply, &summary) == 0) {
      std::printf("%s: %s (more only for users who may open the port)\n", summary.port,
                  summary.in_use ? "in use" : "not in use");
      continue;
    }
    if (r != kAskOk || ParsePortReport(reply, &report) != 0) {
      // An "ERR " reply shows the driver's text after the prefix; anything else unparseable shows
      // as "no answer".
      std::fprintf(stderr, "ORVIDriver: %s: %s\n", name.c_str(),
                   std::strncmp(reply, "ERR ", 4) == 0 ? reply + 4 : "no answer");
      status = 1;
      continue;
    }
    std::fputs(DescribePort(report, orvi::platform::PortLinkDir() + "/" + name).c_str(), stdout);
  }
  return status;
}

// After a driver ended however it ended: its links would point at pty numbers that the kernel
// gives to the next program making a pty, so they go, unless a driver answers (then they are
// its own).
int Cleanup() {
  using namespace orvi::driver;
  const std::string socket_path = orvi::platform::RunDir() + "/" + kControlSocketName;
  ControlRequest request;
  request.verb = ControlVerb::kStatus;
  char reply[kControlMessageMax];
  // Any result except kAskNoDriver counts as a running driver, even an error reply, so the links
  // are left alone.
  if (AskDriver(socket_path.c_str(), request, -1, reply, sizeof reply, 5000) != kAskNoDriver) {
    std::printf("an ORVIDriver answers on %s; its port links stay\n", socket_path.c_str());
    return 0;
  }
  PortLinks links(orvi::platform::PortLinkDir());
  // The stale links, this driver's serial device map entries and the socket file are all removed,
  // whatever the count of links.
  const int removed = links.RemoveStale();
  orvi::common::DeleteOwnSerialCommEntries();
  unlink(socket_path.c_str());
  // For example, a count of 1 prints "removed 1 port link" and a count of 3 prints "removed 3 port
  // links".
  std::printf("removed %d port link%s\n", removed, removed == 1 ? "" : "s");
  return 0;
}

}  // namespace

// With no argument the driver runs as a daemon. `status COM5 COM6` passes {"COM5", "COM6"} as the
// wanted ports, while `cleanup` is accepted only with no further argument.
int main(int argc, char** argv) {
  if (argc == 1) return RunDaemon();
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("ORVIDriver %s\n", ORVI_VERSION_TEXT);
    return 0;
  }
  if (command == "status") return ShowStatus({argv + 2, argv + argc});
  if (command == "cleanup" && argc == 2) return Cleanup();
  // Anything unrecognised, including `cleanup` with extra arguments, prints the usage to stderr
  // and exits with 2.
  std::fprintf(stderr, "ORVIDriver: unknown argument %s\n\n", argv[1]);
  std::fputs(kUsage, stderr);
  return 2;
}
