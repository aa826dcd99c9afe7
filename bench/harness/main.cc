// orvi_bench: our chain (ORVIDriver + ORVI2KService) against socat relaying a pty to TCP, on
// this machine, in one run, against the same remote ends. Prints a table; exits 1 when a
// transfer went wrong (lost or changed bytes, no connection) or a program of the chain did not
// end cleanly. It judges no figure. scripts/bench.sh builds and runs it.

#include <signal.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/chain/chain.h"
#include "bench/chain/loopback_peer.h"
#include "bench/chain/payload.h"
#include "bench/harness/figures.h"
#include "bench/harness/sides.h"
#include "bench/harness/table.h"

namespace {

using namespace orvi::bench;

constexpr char kUsage[] =
    "Usage: orvi_bench --service PATH --driver PATH --agsim PATH [--socat PATH]\n"
    "                  [--transfer-kib N] [--round-trips N] [--idle-ports N]\n"
    "                  [--idle-seconds S] [--many-ports N] [--many-kib N] [--keep]\n"
    "Defaults: 16384 KiB transfers, 2000 round trips, 50 idle ports for 10 s,\n"
    "200 ports of 64 KiB each; socat from /usr/bin/socat. --keep leaves the run's folder\n"
    "(store, logs) in /tmp.\n";

struct Options {
  ChainPrograms programs;
  std::string socat = "/usr/bin/socat";
  size_t transfer_kib = 16384;
  size_t round_trips = 2000;
  size_t idle_ports = 50;
  int idle_seconds = 10;
  size_t many_ports = 200;
  size_t many_kib = 64;
  bool keep = false;
};

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--keep") {
      o->keep = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    const auto number = [&](size_t low, size_t high) {
      const long long v = std::atoll(value.c_str());
      return static_cast<size_t>(std::clamp<long long>(v, static_cast<long long>(low),
                                                       static_cast<long long>(high)));
    };
    if (arg == "--service") o->programs.service = value;
    else if (arg == "--driver") o->programs.driver = value;
    else if (arg == "--agsim") o->programs.agsim = value;
    else if (arg == "--socat") o->socat = value;
    else if (arg == "--transfer-kib") o->transfer_kib = number(1, 1 << 20);
    else if (arg == "--round-trips") o->round_trips = number(1, 1000000);
    else if (arg == "--idle-ports") o->idle_ports = number(1, 1000);
    else if (arg == "--idle-seconds") o->idle_seconds = static_cast<int>(number(1, 3600));
    else if (arg == "--many-ports") o->many_ports = number(1, 1000);
    else if (arg == "--many-kib") o->many_kib = number(1, 1 << 16);
    else return false;
  }
  return !o->programs.service.empty() && !o->programs.driver.empty() &&
         !o->programs.agsim.empty();
}

// Every descriptor the run needs (hundreds of ptys and sockets), for us and the programs we
// start, which inherit the limit.
void RaiseDescriptorLimit() {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
  }
}

std::string PortName(size_t n) { return "COM" + std::to_string(n); }

struct Report {
  std::vector<Row> rows;
  std::vector<std::string> errors;

  void Note(const char* side, const std::string& figure, const Figure& f) {
    if (!f.ok) errors.push_back(figure + " (" + side + "): " + f.error);
  }
  // One figure on both sides; `second` picks the companion value.
  void Add(const std::string& name, const Figure& ours, const Figure& socat, bool second = false,
           bool substitute = false) {
    Row r;
    r.name = name;
    r.ours_ok = ours.ok;
    r.ours = second ? ours.second : ours.value;
    r.socat_ok = socat.ok;
    r.socat = second ? socat.second : socat.value;
    r.socat_substitute = substitute;
    rows.push_back(r);
  }
};

void Progress(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
}

int Run(const Options& o) {
  Chain chain(o.programs);
  std::string error;
  if (!chain.Init(&error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return 1;
  }
  if (o.keep) chain.KeepFolder();

  const std::vector<uint8_t> payload = MakePayload(o.transfer_kib * 1024, 7);
  LoopbackPeer peer;
  const uint16_t raw_sink = peer.Listen(PeerMode::kSink, false);
  const uint16_t raw_source = peer.Listen(PeerMode::kSource, false);
  const uint16_t telnet_sink = peer.Listen(PeerMode::kSink, true);
  const uint16_t telnet_source = peer.Listen(PeerMode::kSource, true);
  const uint16_t echo = peer.Listen(PeerMode::kEcho, false);
  if (!raw_sink || !raw_source || !telnet_sink || !telnet_source || !echo || !peer.Start()) {
    std::fprintf(stderr, "bench: cannot listen on 127.0.0.1\n");
    return 1;
  }
  peer.SetSourceData(raw_source, payload);
  peer.SetSourceData(telnet_source, payload);

  // Echo lines of an AG Server: one each for our Raw and Telnet ports and one for socat, so no
  // run waits for another's line to come free.
  std::string config = "[server agsim-bench]\ntype = DADI\nport = 0\n";
  for (const char* line : {"echo_raw", "echo_telnet", "echo_socat"}) {
    config += std::string("[line agsim-bench ") + line + "]\ngeneral = echo\ntelnet = 0\nraw = 0\n";
  }
  if (!chain.StartAgsim(config, &error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return 1;
  }

  OursSide ours(chain);
  SocatSide socat(o.socat, chain.root());
  struct Mapping {
    Target target;
    const char* protocol;
    uint16_t tcp_port;
  };
  const Mapping single[] = {
      {Target::kRawSink, "Raw", raw_sink},
      {Target::kRawSource, "Raw", raw_source},
      {Target::kTelnetSink, "Telnet", telnet_sink},
      {Target::kTelnetSource, "Telnet", telnet_source},
      {Target::kEchoLineRaw, "Raw", chain.AgsimPort("agsim-bench", "echo_raw", "raw")},
      {Target::kEchoLineTelnet, "Telnet", chain.AgsimPort("agsim-bench", "echo_telnet", "telnet")},
  };
  size_t next = 1;
  for (const Mapping& m : single) {
    if (m.tcp_port == 0 || !chain.MapPort(PortName(next), m.protocol, m.tcp_port, 0, &error)) {
      std::fprintf(stderr, "bench: cannot map %s: %s\n", PortName(next).c_str(), error.c_str());
      return 1;
    }
    ours.Assign(m.target, {PortName(next)});
    ++next;
  }
  std::vector<std::string> many;
  for (size_t i = 0; i < std::max(o.idle_ports, o.many_ports); ++i) {
    const std::string name = PortName(11 + i);
    if (!chain.MapPort(name, "Raw", echo, 0, &error)) {
      std::fprintf(stderr, "bench: %s\n", error.c_str());
      return 1;
    }
    many.push_back(name);
  }
  ours.Assign(Target::kEchoPeer, many);
  socat.Assign(Target::kRawSink, raw_sink);
  socat.Assign(Target::kRawSource, raw_source);
  socat.Assign(Target::kEchoLineRaw, chain.AgsimPort("agsim-bench", "echo_socat", "raw"));
  socat.Assign(Target::kEchoPeer, echo);

  Progress("starting ORVIDriver and ORVI2KService in " + chain.root());
  if (!chain.StartService(&error) || !chain.StartDriver(&error)) {
    std::fprintf(stderr, "bench: %s\n%s", error.c_str(), chain.LogTails().c_str());
    return 1;
  }

  Report report;
  const std::string size_text = o.transfer_kib % 1024 == 0
                                    ? std::to_string(o.transfer_kib / 1024) + " MiB"
                                    : std::to_string(o.transfer_kib) + " KiB";
  const auto both = [&](const std::string& name, auto measure) {
    Progress(name);
    const Figure a = measure(static_cast<Side&>(ours));
    report.Note("ORVI2000", name, a);
    const Figure b = measure(static_cast<Side&>(socat));
    report.Note("socat", name, b);
    return std::pair<Figure, Figure>(a, b);
  };

  // Throughput, Raw: both sides; Telnet: ours beside socat's Raw figure.
  const auto to_raw = both("app -> remote, Raw", [&](Side& s) {
    return ToRemote(s, Target::kRawSink, peer, raw_sink, payload);
  });
  report.Add("throughput app -> remote, Raw, " + size_text + " (MB/s)", to_raw.first, to_raw.second);
  const auto from_raw = both("remote -> app, Raw", [&](Side& s) {
    return FromRemote(s, Target::kRawSource, peer, raw_source, payload);
  });
  report.Add("throughput remote -> app, Raw, " + size_text + " (MB/s)", from_raw.first,
             from_raw.second);
  Progress("app -> remote, Telnet");
  const Figure to_telnet = ToRemote(ours, Target::kTelnetSink, peer, telnet_sink, payload);
  report.Note("ORVI2000", "app -> remote, Telnet", to_telnet);
  report.Add("throughput app -> remote, Telnet, " + size_text + " (MB/s)", to_telnet,
             to_raw.second, false, true);
  Progress("remote -> app, Telnet");
  const Figure from_telnet = FromRemote(ours, Target::kTelnetSource, peer, telnet_source, payload);
  report.Note("ORVI2000", "remote -> app, Telnet", from_telnet);
  report.Add("throughput remote -> app, Telnet, " + size_text + " (MB/s)", from_telnet,
             from_raw.second, false, true);

  // Round trips against an echo line.
  const std::string trips = std::to_string(o.round_trips);
  const auto rt_raw = both("round trips, Raw", [&](Side& s) {
    return RoundTrip(s, Target::kEchoLineRaw, o.round_trips);
  });
  report.Add("round trip 1 byte, Raw, p50 of " + trips + " (us)", rt_raw.first, rt_raw.second);
  report.Add("round trip 1 byte, Raw, p99 of " + trips + " (us)", rt_raw.first, rt_raw.second,
             true);
  Progress("round trips, Telnet");
  const Figure rt_telnet = RoundTrip(ours, Target::kEchoLineTelnet, o.round_trips);
  report.Note("ORVI2000", "round trips, Telnet", rt_telnet);
  report.Add("round trip 1 byte, Telnet, p50 of " + trips + " (us)", rt_telnet, rt_raw.second,
             false, true);
  report.Add("round trip 1 byte, Telnet, p99 of " + trips + " (us)", rt_telnet, rt_raw.second,
             true, true);

  const std::string idle_name = "CPU of " + std::to_string(o.idle_ports) + " idle ports, " +
                                std::to_string(o.idle_seconds) + " s (ms)";
  const auto idle = both(idle_name, [&](Side& s) {
    return IdleCpu(s, peer, echo, o.idle_ports, o.idle_seconds);
  });
  report.Add(idle_name, idle.first, idle.second);

  const std::string many_name =
      std::to_string(o.many_ports) + " ports x " + std::to_string(o.many_kib) + " KiB echoed";
  const auto lots = both(many_name, [&](Side& s) {
    return ManyPorts(s, peer, echo, o.many_ports, o.many_kib * 1024);
  });
  report.Add(many_name + ": time (s)", lots.first, lots.second);
  report.Add(many_name + ": peak PSS (MiB)", lots.first, lots.second, true);

  // A clean end is part of the run: under the sanitizers it is also the leak check.
  const std::string driver_end = chain.StopDriver();
  const std::string service_end = chain.StopService();
  if (driver_end != "exit 0") report.errors.push_back("ORVIDriver ended with " + driver_end);
  if (service_end != "exit 0") report.errors.push_back("ORVI2KService ended with " + service_end);
  peer.Stop();

  utsname u{};
  uname(&u);
  std::printf("\nORVI2000 (ORVIDriver + ORVI2KService) against socat relaying a pty to TCP;\n"
              "same machine (%s %s, %ld CPUs), same run, remote ends on 127.0.0.1.\n\n",
              u.sysname, u.release, sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("%s", FormatTable(report.rows).c_str());
  if (!report.errors.empty()) {
    std::printf("\nFailures:\n");
    for (const auto& e : report.errors) std::printf("  %s\n", e.c_str());
    std::printf("\nLogs (%s):\n%s", chain.root().c_str(), chain.LogTails().c_str());
    chain.KeepFolder();
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  RaiseDescriptorLimit();
  return Run(o);
}
