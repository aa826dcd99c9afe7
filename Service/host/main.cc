// ORVI2KService: with no arguments runs the service "ORVI2KSVC" in the foreground (as systemd
// starts it); with the argument 1 installs the driver service and the service.

#include <cstdio>

#include "Service/host/command_line.h"
#include "Service/host/control_handler.h"
#include "Service/host/install.h"
#include "Service/host/service_main.h"

#ifndef ORVI_VERSION_TEXT
// Builds that do not define the version print "unknown" for --version.
#define ORVI_VERSION_TEXT "unknown"
#endif

namespace {

// Printed only for --help or -h; any other argument besides 1 or --version exits without output.
constexpr char kUsage[] =
    "Usage: ORVI2KService [1 | --help | --version]\n"
    "\n"
    "Serves the virtual serial ports of ORVI2000.\n"
    "\n"
    "  (no argument)  run the service ORVI2KSVC in the foreground until SIGTERM or SIGINT;\n"
    "                 reports to systemd when NOTIFY_SOCKET is set; SIGUSR1 re-reports status\n"
    "  1              install the units ORVI.service and ORVI2KSVC.service and the\n"
    "                 configuration keys, then exit\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "Environment:\n"
    "  ORVI_ROOT       keep the store, sockets and units under this folder\n"
    "  ORVI_EVENT_LOG  append event records to this file instead of syslog\n";

}  // namespace

int main(int argc, char** argv) {
  using orvi::host::Command;
  switch (orvi::host::ParseCommandLine(argc, argv)) {
    case Command::kRunService:
      // The mask must be set before ServiceMain makes any thread, so every thread inherits it and
      // only the signalfd sees the signals; if it cannot be set, the program exits with 1.
      if (!orvi::host::BlockControlSignals()) return 1;
      return orvi::host::ServiceMain();
    case Command::kInstall:
      // The three steps run in turn whatever the earlier ones reported, and the exit code is 0
      // even after a reported failure.
      orvi::host::InstallDriver();
      orvi::host::InstallService();
      orvi::host::CreateProductKeys();
      return 0;
    case Command::kHelp:
      std::fputs(kUsage, stdout);
      return 0;
    case Command::kVersion:
      std::printf("ORVI2KService %s\n", ORVI_VERSION_TEXT);
      return 0;
    case Command::kNothing:
      // A command line that is not 1, e.g. "2" or "abc", does nothing and exits with 0.
      return 0;
  }
  // Returns 0 for any value outside the listed enumerators.
  return 0;
}
