#pragma once
// agsim's daemon: the configured servers and lines, their listeners, and the single poll()
// loop that serves every client.
//
// Single-threaded: everything here runs on the thread that calls Run.

#include <memory>
#include <string>
#include <vector>

#include "agsim/config.h"
#include "agsim/connection.h"
#include "agsim/discovery_responder.h"
#include "agsim/line.h"
#include "agsim/server_session.h"
#include "platform/clock.h"
#include "platform/unique_fd.h"

namespace orvi::agsim {

struct DaemonOptions {
  std::string listen = "127.0.0.1";
  bool allow_remote = false;
  std::string config_path;  // re-read on SIGUSR1 and SIGHUP
  std::string ports_file;
};

class Daemon {
 public:
  Daemon(Config config, DaemonOptions options, platform::Clock& clock);
  ~Daemon();

  // Makes the backends and binds every listener; 0, or -1 with `error`.
  int Setup(std::string* error);
  // One text line per listener and pty (see kPortsFileHelp).
  std::string PortsText() const;
  int WritePortsFile(std::string* error) const;

  // Serves until SIGTERM or SIGINT arrives on `signal_fd` (a signalfd); SIGUSR1 and SIGHUP
  // reload the configuration's run-time settings. Returns 0.
  int Run(int signal_fd);
  // One pass of the loop, waiting at most max_wait_ms.
  void RunOnce(int max_wait_ms, int signal_fd = -1);
  bool Stopping() const { return stopping_; }

  // Takes the run-time settings of lines that exist in both (state, login, drop_after,
  // delay_ms); new or removed lines and ports need a restart. Returns the number of lines
  // that matched.
  int Reload(const Config& fresh);

 private:
  enum class ListenKind { kTelnet, kRaw };
  // A line's port is held by a bound socket that never listens, so nobody else takes it; the
  // listening socket exists only while the line is free, or held by a line that accepts
  // newcomers while in use. Clients of a busy line are refused by TCP itself.
  struct Listener {
    platform::UniqueFd hold;
    platform::UniqueFd fd;
    ListenKind kind;
    Line* line = nullptr;
    std::string address;
    uint16_t port = 0;
  };

  // A server's port for line lists, logins and QEN lines; always listening.
  struct Server {
    ServerRef ref;
    std::string address;
    platform::UniqueFd fd;
    uint16_t port = 0;
  };

  std::string ServerAddress(const ServerConfig& server) const;
  void Accept(Listener& listener);
  void AcceptServer(Server& server);
  // Opens or closes the listening sockets after the lines' state.
  void SyncListeners();
  void OnSignal(int signal_fd);

  Config config_;
  DaemonOptions options_;
  platform::Clock& clock_;
  std::vector<std::unique_ptr<Line>> lines_;
  std::vector<Listener> listeners_;
  std::vector<Server> servers_;
  std::unique_ptr<DiscoveryResponder> discovery_;
  std::string discovery_address_;
  uint16_t discovery_port_ = 0;
  std::vector<std::unique_ptr<Connection>> connections_;
  bool stopping_ = false;
};

extern const char kPortsFileHelp[];

}  // namespace orvi::agsim
