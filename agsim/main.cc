// agsim: an emulator of AG Servers for tests and the demo.

#include <signal.h>
#include <sys/signalfd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "agsim/config.h"
#include "agsim/daemon.h"
#include "agsim/log.h"
#include "platform/clock.h"
#include "platform/unique_fd.h"

namespace {

// Printed by Usage and followed there by the configuration help and the ports-file help.
const char kUsage[] =
    "Usage: agsim [options] CONFIG\n"
    "\n"
    "Emulates AG Servers: each configured line serves Telnet (with RFC 2217 COM port control)\n"
    "and raw TCP clients, one client at a time, backed by a loopback plug, a pseudo-terminal or\n"
    "a TCP relay. Each server answers discovery and name resolution (UDP) and, on its server\n"
    "port, line lists, logins and QEN lines (norvane/PROTOCOL.md). Listens on loopback\n"
    "addresses only unless told otherwise.\n"
    "\n"
    "Options:\n"
    "  --ports-file FILE   write the bound ports there once listening (format below)\n"
    "  --listen ADDR       default address of servers without their own (127.0.0.1)\n"
    "  --allow-remote      allow addresses outside 127.0.0.0/8\n"
    "  --check             read the configuration, report errors, and exit\n"
    "  --verbose           report connections on standard error\n"
    "  --help              this text\n"
    "\n"
    "Once every listener is bound, agsim prints \"agsim ready\" on standard output.\n"
    "SIGTERM and SIGINT end it; SIGUSR1 and SIGHUP re-read CONFIG and take the new\n"
    "state, login, drop_after, drop_with and delay_ms of lines and the login, users and\n"
    "delay_ms of servers (new lines or ports need a restart).\n"
    "\n";

// Returns `code` so callers can return it as the exit status: 0 with stdout for --help, 2 with
// stderr for bad arguments.
int Usage(FILE* out, int code) {
  std::fputs(kUsage, out);
  std::fputs(orvi::agsim::kConfigHelp, out);
  std::fputs("\n", out);
  std::fputs(orvi::agsim::kPortsFileHelp, out);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvi::agsim;
  DaemonOptions options;
  bool check_only = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument by advancing `i`, so the loop does not read the value again as an
    // option; null when the option is last.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "agsim: %s needs a value\n", name);
        return nullptr;
      }
      return argv[++i];
    };
    // Returns at once, so options after --help are never checked.
    if (arg == "--help" || arg == "-h") return Usage(stdout, 0);
    if (arg == "--ports-file") {
      const char* v = value("--ports-file");
      if (v == nullptr) return 2;
      options.ports_file = v;
    } else if (arg == "--listen") {
      const char* v = value("--listen");
      if (v == nullptr) return 2;
      options.listen = v;
    } else if (arg == "--allow-remote") {
      options.allow_remote = true;
    } else if (arg == "--check") {
      check_only = true;
    } else if (arg == "--verbose" || arg == "-v") {
      SetVerbose(true);
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "agsim: unknown option %s\n", arg.c_str());
      return Usage(stderr, 2);
    } else if (options.config_path.empty()) {
      options.config_path = arg;
    } else {
      std::fprintf(stderr, "agsim: more than one configuration file\n");
      return 2;
    }
  }
  // No configuration path: usage on stderr, exit 2. Configuration errors exit 1 instead.
  if (options.config_path.empty()) return Usage(stderr, 2);

  Config config;
  ConfigError error;
  if (LoadConfigFile(options.config_path, &config, &error) != 0) {
    std::fprintf(stderr, "agsim: %s\n", error.message.c_str());
    return 1;
  }
  // --check stops after parsing, before any signal handling or socket is set up.
  if (check_only) return 0;

  // Signals arrive through a descriptor in the poll loop, never in the middle of a write.
  sigset_t mask;
  sigemptyset(&mask);
  for (int s : {SIGTERM, SIGINT, SIGUSR1, SIGHUP}) sigaddset(&mask, s);
  // Blocking these signals must come before signalfd: they are then queued on the descriptor
  // instead of taking their default action.
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  // A write to a client that has closed then fails with EPIPE instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  // Non-blocking so a read in the loop returns at once when no signal is pending.
  orvi::platform::UniqueFd sigfd(signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!sigfd) {
    std::fprintf(stderr, "agsim: signalfd: %s\n", std::strerror(errno));
    return 1;
  }

  Daemon daemon(std::move(config), options, orvi::platform::SystemClock::Instance());
  std::string message;
  // The ports file is written only once Setup has succeeded; either failure exits 1 with its
  // message.
  if (daemon.Setup(&message) != 0 || daemon.WritePortsFile(&message) != 0) {
    std::fprintf(stderr, "agsim: %s\n", message.c_str());
    return 1;
  }
  // Flushed at once because stdout is fully buffered when it is a pipe, and a reader waits for
  // this line.
  std::printf("agsim ready\n");
  std::fflush(stdout);
  // Run's result becomes the exit status; `sigfd` stays open in main for as long as Run needs it.
  return daemon.Run(sigfd.Get());
}
