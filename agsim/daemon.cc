/*
 * Builds the emulator from a Config and serves it from one poll() loop. Setup checks every address
 * against loopback unless remote use is allowed, makes one backend and Line per configured line,
 * reserves each line's Telnet and raw ports with a bound hold socket, and binds each server's port
 * and, when enabled, the discovery socket. SyncListeners then opens or closes each line's
 * listening socket from the line's state, and RunOnce calls it at the start of every pass, after
 * each accepted client and after reloads. RunOnce rebuilds the PollSet each pass, waits no later
 * than the earliest WakeAt, runs due timers and erases finished connections.
 */
#include "agsim/daemon.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>

#include "agsim/log.h"
#include "agsim/net.h"
#include "agsim/stream_session.h"

namespace orvi::agsim {

const char kPortsFileHelp[] =
    "Ports file (--ports-file FILE), written once every listener is bound, one entry a line:\n"
    "  discovery udp ADDRESS:PORT\n"
    "  server NAME TYPE tcp ADDRESS:PORT          (line lists, logins, QEN lines)\n"
    "  line SERVER GENERAL SPECIFIC telnet ADDRESS:PORT\n"
    "  line SERVER GENERAL SPECIFIC raw ADDRESS:PORT\n"
    "  line SERVER GENERAL SPECIFIC pty /dev/pts/N\n"
    "Lines starting with '#' are comments. The file is replaced whole (written aside, then\n"
    "renamed), so a reader never sees half of it.\n";

Daemon::Daemon(Config config, DaemonOptions options, platform::Clock& clock)
    : config_(std::move(config)), options_(std::move(options)), clock_(clock) {}

Daemon::~Daemon() {
  // Connections hold lines: they go first.
  connections_.clear();
  discovery_.reset();
}

std::string Daemon::ServerAddress(const ServerConfig& server) const {
  return server.address.empty() ? options_.listen : server.address;
}

int Daemon::Setup(std::string* error) {
  // The listen address is checked too, since the discovery socket binds to it.
  std::vector<std::string> addresses{options_.listen};
  for (const auto& s : config_.servers) addresses.push_back(ServerAddress(s));
  for (const auto& l : config_.lines) {
    // Relay targets are checked with the bound addresses, so a relay line cannot reach a
    // non-loopback host without allow_remote.
    if (l.backend == BackendKind::kRelay) addresses.push_back(l.relay_address);
  }
  if (!options_.allow_remote) {
    for (const auto& a : addresses) {
      if (!IsLoopback(a)) {
        *error = a + " is not a loopback address (give --allow-remote to use it)";
        return -1;
      }
    }
  }

  for (const auto& lc : config_.lines) {
    std::unique_ptr<Backend> backend;
    switch (lc.backend) {
      case BackendKind::kEcho:
        backend = MakeEchoBackend(error);
        break;
      case BackendKind::kPty:
        backend = MakePtyBackend(error);
        break;
      case BackendKind::kRelay:
        backend = MakeRelayBackend(lc.relay_address, lc.relay_port);
        break;
    }
    // A null backend stops Setup at once; the echo and pty factories have filled `error`.
    if (!backend) return -1;
    lines_.push_back(std::make_unique<Line>(lc, std::move(backend)));
  }

  for (auto& line : lines_) {
    const LineConfig& lc = line->config();
    // Each line's server must exist in the configuration, since the lookup's result is
    // dereferenced.
    const std::string address = ServerAddress(*config_.FindServer(lc.server));
    // Each line gets up to two listeners; a port of kPortOff means that kind is not served.
    for (auto [kind, port] : {std::pair{ListenKind::kTelnet, lc.telnet_port}, std::pair{ListenKind::kRaw, lc.raw_port}}) {
      if (port == kPortOff) continue;
      Listener l;
      // The hold stays bound for the daemon's lifetime, so the port stays reserved while the
      // listening socket is closed.
      l.hold = BindTcp(address, static_cast<uint16_t>(port), false, error);
      if (!l.hold) {
        *error = "line " + lc.server + " " + lc.specific + ": " + *error;
        return -1;
      }
      l.kind = kind;
      l.line = line.get();
      l.address = address;
      // The port actually bound is kept, so when the configuration asked for 0, later listening
      // sockets reuse the same number.
      l.port = BoundPort(l.hold.Get());
      listeners_.push_back(std::move(l));
    }
  }
  for (const auto& sc : config_.servers) {
    Server server;
    server.ref.config = &sc;
    for (auto& line : lines_) {
      // The server's line list keeps configuration order; the pointers stay valid because lines_
      // is never changed after Setup.
      if (line->config().server == sc.name) server.ref.lines.push_back(line.get());
    }
    server.address = ServerAddress(sc);
    // Server sockets listen from Setup on and are never closed by SyncListeners.
    server.fd = BindTcp(server.address, static_cast<uint16_t>(sc.port), true, error);
    if (!server.fd) {
      *error = "server " + sc.name + ": " + *error;
      return -1;
    }
    server.port = BoundPort(server.fd.Get());
    servers_.push_back(std::move(server));
  }

  if (config_.discovery_port != kPortOff) {
    platform::UniqueFd udp = BindUdp(options_.listen, static_cast<uint16_t>(config_.discovery_port), error);
    if (!udp) {
      *error = "discovery: " + *error;
      return -1;
    }
    // Discovery always binds to the daemon's listen address, whatever addresses the servers use.
    discovery_address_ = options_.listen;
    discovery_port_ = BoundPort(udp.Get());
    std::vector<ServerEndpoint> endpoints;
    for (const auto& s : servers_) {
      ServerEndpoint e;
      e.config = s.ref.config;
      in_addr a{};
      // inet_pton writes the address in network byte order, which is copied into the endpoint as
      // is.
      inet_pton(AF_INET, s.address.c_str(), &a);
      std::memcpy(e.ip.data(), &a, 4);
      // The bound port, not the configured one, so port 0 still yields a usable answer.
      e.tcp_port = s.port;
      endpoints.push_back(e);
    }
    discovery_ = std::make_unique<DiscoveryResponder>(std::move(udp), std::move(endpoints), clock_);
  }

  SyncListeners();
  for (const auto& l : listeners_) {
    // Setup fails only for a line that should be listening but is not; a line whose Busy() is true
    // is allowed to have no listening socket.
    if (!l.fd && !l.line->Busy()) {
      *error = "cannot listen on " + l.address + ":" + std::to_string(l.port);
      return -1;
    }
  }
  return 0;
}

void Daemon::SyncListeners() {
  for (auto& l : listeners_) {
    const LineConfig& lc = l.line->config();
    // Example: a kRefuse line held by a client gives want false, so its listening socket closes
    // and only the hold remains; a kAccept line keeps listening while held, and Accept resets
    // newcomers itself.
    const bool want = !lc.busy && (lc.in_use == InUse::kAccept || !l.line->InUse());
    if (want && !l.fd) {
      std::string error;
      // Rebinds on the recorded port, next to the hold on the same address.
      l.fd = BindTcp(l.address, l.port, true, &error);
      // Left closed on failure; the next pass tries again.
      if (!l.fd) LogError("%s", error.c_str());
    } else if (!want && l.fd) {
      l.fd.Reset();
    }
  }
}

std::string Daemon::PortsText() const {
  std::string text = "# agsim ports\n";
  // The discovery entry appears only when discovery is enabled.
  if (discovery_) text += "discovery udp " + discovery_address_ + ":" + std::to_string(discovery_port_) + "\n";
  for (const auto& s : servers_) {
    text += "server " + s.ref.config->name + " " + s.ref.config->type + " tcp " + s.address + ":" +
            std::to_string(s.port) + "\n";
  }
  for (const auto& l : listeners_) {
    const LineConfig& lc = l.line->config();
    text += "line " + lc.server + " " + lc.general + " " + lc.specific + " " +
            (l.kind == ListenKind::kTelnet ? "telnet " : "raw ") + l.address + ":" + std::to_string(l.port) + "\n";
  }
  for (const auto& line : lines_) {
    // Backends with no device path give an empty string and get no pty entry.
    std::string path = line->backend().Path();
    if (path.empty()) continue;
    const LineConfig& lc = line->config();
    text += "line " + lc.server + " " + lc.general + " " + lc.specific + " pty " + path + "\n";
  }
  return text;
}

int Daemon::WritePortsFile(std::string* error) const {
  if (options_.ports_file.empty()) return 0;
  const std::string tmp = options_.ports_file + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (f == nullptr) {
    *error = "cannot write " + tmp + ": " + std::strerror(errno);
    return -1;
  }
  const std::string text = PortsText();
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose runs even after a short write, so the file is always closed; `ok` needs both to
  // succeed.
  ok = std::fclose(f) == 0 && ok;
  // The rename happens only after a complete write; on any failure the temporary file is removed
  // and the previous ports file stays in place.
  if (!ok || std::rename(tmp.c_str(), options_.ports_file.c_str()) != 0) {
    *error = "cannot write " + options_.ports_file + ": " + std::strerror(errno);
    std::remove(tmp.c_str());
    return -1;
  }
  return 0;
}

void Daemon::Accept(Listener& listener) {
  platform::UniqueFd client = AcceptClient(listener.fd.Get());
  // An empty descriptor means no client was taken; nothing else happens this time.
  if (!client) return;
  Line& line = *listener.line;
  const LineConfig& lc = line.config();
  const bool telnet = listener.kind == ListenKind::kTelnet;
  std::string name = lc.server + "/" + lc.specific + (telnet ? " telnet" : " raw");
  // FreeNow may end a holder whose client has already left, which frees the line for this
  // newcomer.
  if (!line.FreeNow()) {
    // Held by a client that is still there (or came in before the listener closed): reset at
    // once, so the newcomer learns it now.
    linger reset{1, 0};
    // With linger on and a zero timeout, closing `client` as it goes out of scope sends a reset
    // instead of an orderly close.
    setsockopt(client.Get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    LogInfo("%s: busy, connection reset", name.c_str());
    return;
  }
  StreamOptions opts;
  opts.telnet = telnet;
  opts.login = config_.LineLogin(lc);
  // The user list is copied from the server; a server not found leaves it empty.
  if (const ServerConfig* s = config_.FindServer(lc.server)) opts.users = s->users;
  opts.drop_after = lc.drop_after;
  opts.delay_ms = lc.delay_ms;
  opts.name = name;
  // The session starts at the current time, so the line's delay_ms counts from the accept.
  auto session = std::make_unique<StreamSession>(std::move(client), line, std::move(opts), clock_.NowMs());
  std::string error;
  // On failure the session is destroyed here, which closes the client.
  if (session->Begin(&error) != 0) {
    LogInfo("%s: refused: %s", name.c_str(), error.c_str());
    return;
  }
  LogInfo("%s: client connected", name.c_str());
  connections_.push_back(std::move(session));
  // The line is now in use, so a kRefuse line stops listening on both its ports at once rather
  // than at the next pass.
  SyncListeners();
}

void Daemon::AcceptServer(Server& server) {
  platform::UniqueFd client = AcceptClient(server.fd.Get());
  if (!client) return;
  // Server connections are taken without a limit; each lives in connections_ until it reports
  // Done.
  connections_.push_back(std::make_unique<ServerSession>(std::move(client), server.ref, clock_));
}

void Daemon::OnSignal(int signal_fd) {
  signalfd_siginfo info{};
  // Every queued signal record is read; the loop ends at the first short or failed read.
  while (::read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) {
      stopping_ = true;
    } else if (info.ssi_signo == SIGUSR1 || info.ssi_signo == SIGHUP) {
      // Without a configuration path, reload signals are ignored.
      if (options_.config_path.empty()) continue;
      Config fresh;
      ConfigError err;
      if (LoadConfigFile(options_.config_path, &fresh, &err) != 0) {
        LogError("reload failed, keeping the running configuration: %s", err.message.c_str());
        continue;
      }
      int matched = Reload(fresh);
      LogError("reloaded %s: %d lines updated", options_.config_path.c_str(), matched);
    }
  }
}

// Lines match by server and specific name. The Line's own copy is what SyncListeners and sessions
// read, and config_.lines is updated alongside. Servers are changed in place inside
// config_.servers, which the server sessions' ServerRef points to. in_use, ports and backends are
// never taken. A line that matches two fresh entries is counted twice, and the later entry's
// values stay.
int Daemon::Reload(const Config& fresh) {
  int matched = 0;
  for (auto& line : lines_) {
    for (const auto& lc : fresh.lines) {
      if (lc.server == line->config().server && lc.specific == line->config().specific) {
        line->UpdateKnobs(lc);
        ++matched;
      }
    }
  }
  for (auto& s : config_.servers) {
    if (const ServerConfig* f = fresh.FindServer(s.name)) {
      s.login = f->login;
      s.users = f->users;
      s.delay_ms = f->delay_ms;
    }
  }
  for (auto& lc : config_.lines) {
    for (const auto& f : fresh.lines) {
      if (f.server == lc.server && f.specific == lc.specific) {
        lc.busy = f.busy;
        lc.login = f.login;
        lc.drop_after = f.drop_after;
        lc.drop_with = f.drop_with;
        lc.delay_ms = f.delay_ms;
      }
    }
  }
  return matched;
}

// Syncing first applies reloads and lines released during the previous pass before anything is
// polled.
void Daemon::RunOnce(int max_wait_ms, int signal_fd) {
  SyncListeners();
  PollSet set;
  if (signal_fd >= 0) set.Add(signal_fd, POLLIN, [this, signal_fd](short) { OnSignal(signal_fd); });
  for (auto& l : listeners_) {
    // `l` is captured by reference; listeners_ is not resized during a pass. Accept on the line's
    // other port earlier in this pass may have closed this listener, hence the check.
    set.Add(l.fd.Get(), POLLIN, [this, &l](short) {
      if (l.fd) Accept(l);
    });
  }
  for (auto& s : servers_) {
    set.Add(s.fd.Get(), POLLIN, [this, &s](short) { AcceptServer(s); });
  }
  uint64_t wake = kNever;
  if (discovery_) {
    discovery_->AddWatches(set);
    wake = discovery_->WakeAt();
  }
  for (auto& c : connections_) {
    c->AddWatches(set);
    wake = std::min(wake, c->WakeAt());
  }
  int timeout = max_wait_ms;
  if (wake != kNever) {
    uint64_t now = clock_.NowMs();
    // A wake time already passed gives a zero wait.
    uint64_t until = wake > now ? wake - now : 0;
    // A negative max_wait_ms means no limit of its own. Example: max 1000 and a wake due in 250 ms
    // gives 250; max -1 and the same wake gives 250 as well.
    if (timeout < 0 || until < static_cast<uint64_t>(timeout)) timeout = static_cast<int>(until);
  }
  set.Wait(timeout);
  const uint64_t now = clock_.NowMs();
  // Timers are checked after the wait against a fresh clock reading, so a wait cut short by an
  // event leaves timers not yet due untouched.
  if (discovery_ && discovery_->WakeAt() <= now) discovery_->OnTime(now);
  for (auto& c : connections_) {
    if (c->WakeAt() <= now) c->OnTime(now);
  }
  // Finished connections are destroyed only here, after every callback of the pass has run.
  std::erase_if(connections_, [](const std::unique_ptr<Connection>& c) { return c->Done(); });
}

int Daemon::Run(int signal_fd) {
  while (!stopping_) RunOnce(-1, signal_fd);
  LogInfo("stopping");
  return 0;
}

}  // namespace orvi::agsim
