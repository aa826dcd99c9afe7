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

// Printed to standard error when ParseOptions fails, after which main exits with 2; the defaults
// it lists are the initial values in Options.
constexpr char kUsage[] =
    "Usage: orvi_bench --service PATH --driver PATH --agsim PATH [--socat PATH]\n"
    "                  [--transfer-kib N] [--round-trips N] [--idle-ports N]\n"
    "                  [--idle-seconds S] [--many-ports N] [--many-kib N] [--keep]\n"
    "                  [--only FIGURES] [--ours-only] [--hook COMMAND]\n"
    "Defaults: 16384 KiB transfers, 2000 round trips, 50 idle ports for 10 s,\n"
    "200 ports of 64 KiB each; socat from /usr/bin/socat. --keep leaves the run's folder\n"
    "(store, logs) in /tmp.\n"
    "--only takes a comma-separated list of to-raw, from-raw, to-telnet, from-telnet,\n"
    "rt-raw, rt-telnet, idle, many, many-nowait (default: all). --ours-only skips socat.\n"
    "--hook runs `COMMAND begin|end FIGURE SERVICE_PID DRIVER_PID` around each of our\n"
    "figures (a profiler attaches there) and waits for it.\n";

// ParseOptions overwrites these defaults and clamps every numeric value, so a figure never runs
// with a zero or unbounded count.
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
  std::string only;  // comma-separated figure keys; empty: all
  bool ours_only = false;
  std::string hook;
};

// Matches whole keys only, because both the list and the key are wrapped in commas: with only =
// "rt-raw,many-nowait" the list becomes ",rt-raw,many-nowait," and ",many," is not found in it. An
// empty list selects every figure.
bool Wanted(const Options& o, const std::string& key) {
  if (o.only.empty()) return true;
  const std::string list = "," + o.only + ",";
  return list.find("," + key + ",") != std::string::npos;
}

// The two flags without a value are handled first. Every other flag consumes the next argument,
// and an unknown flag fails the parse. Numbers go through atoll and are then clamped, so text that
// is not a number becomes 0 and then the low bound: "--round-trips abc" gives 1.
bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--keep") {
      o->keep = true;
      continue;
    }
    if (arg == "--ours-only") {
      o->ours_only = true;
      continue;
    }
    // A value-taking flag in last place has no value, so the whole parse fails and the usage text
    // is printed.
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
    else if (arg == "--only") o->only = value;
    else if (arg == "--hook") o->hook = value;
    else return false;
  }
  // Only the three program paths are required; socat has a default path.
  return !o->programs.service.empty() && !o->programs.driver.empty() &&
         !o->programs.agsim.empty();
}

// Every descriptor the run needs (hundreds of ptys and sockets), for us and the programs we
// start, which inherit the limit.
void RaiseDescriptorLimit() {
  // Only the soft limit is raised, up to the hard limit. If getrlimit or setrlimit fails, the
  // current limit stays and the run goes on.
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
  }
}

// The six single-target ports take COM1 to COM6 and the many-port echo ports start at COM11, so
// the two ranges never overlap.
std::string PortName(size_t n) { return "COM" + std::to_string(n); }

// Rows print in the order Add was called. Any entry in errors, whether a failed figure or an
// unclean end of a program, makes Run return 1.
struct Report {
  std::vector<Row> rows;
  std::vector<std::string> errors;

  // Only failures are recorded, labelled with the side so the two sides' messages stay apart.
  void Note(const char* side, const std::string& figure, const Figure& f) {
    if (!f.ok) errors.push_back(figure + " (" + side + "): " + f.error);
  }
  // One figure on both sides; `second` picks the companion value.
  void Add(const std::string& name, const Figure& ours, const Figure& socat, bool second = false,
           bool substitute = false) {
    // The ok flags travel with the values, so the table prints "failed" rather than a zero.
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

// The order of steps matters: the chain's store is initialised, the loopback listeners and agsim
// are started, and every port is mapped before the service and driver start. Only then are figures
// measured, the programs stopped and the table printed. A failure at any step before measuring
// returns 1 at once.
int Run(const Options& o) {
  Chain chain(o.programs);
  std::string error;
  if (!chain.Init(&error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return 1;
  }
  if (o.keep) chain.KeepFolder();

  // One payload feeds the sinks' comparison and both sources, so every transfer on either side is
  // checked against the same bytes.
  const std::vector<uint8_t> payload = MakePayload(o.transfer_kib * 1024, 7);
  LoopbackPeer peer;
  const uint16_t raw_sink = peer.Listen(PeerMode::kSink, false);
  const uint16_t raw_source = peer.Listen(PeerMode::kSource, false);
  const uint16_t telnet_sink = peer.Listen(PeerMode::kSink, true);
  const uint16_t telnet_source = peer.Listen(PeerMode::kSource, true);
  const uint16_t echo = peer.Listen(PeerMode::kEcho, false);
  // A returned port of 0 marks a listener that could not be opened. All five listeners and Start
  // must succeed.
  if (!raw_sink || !raw_source || !telnet_sink || !telnet_source || !echo || !peer.Start()) {
    std::fprintf(stderr, "bench: cannot listen on 127.0.0.1\n");
    return 1;
  }
  // The source listeners send this payload, and FromRemote compares the payload the application
  // reads against it by hash.
  peer.SetSourceData(raw_source, payload);
  peer.SetSourceData(telnet_source, payload);

  // Echo lines of an AG Server: one each for our Raw and Telnet ports and one for socat, so no
  // run waits for another's line to come free.
  std::string config = "[server agsim-bench]\ntype = DADI\nport = 0\n";
  // The actual TCP ports of these lines are read back with AgsimPort below. A result of 0 there is
  // treated as a failure to map.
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
  // The targets take COM1 to COM6 in the order of `single`, and each is assigned exactly one port
  // name.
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
  // Enough echo ports are mapped for whichever of the idle and many figures needs more, and each
  // figure takes the first N of them. With the defaults of 50 and 200, this maps COM11 to COM210,
  // all to the loopback echo listener.
  for (size_t i = 0; i < std::max(o.idle_ports, o.many_ports); ++i) {
    const std::string name = PortName(11 + i);
    if (!chain.MapPort(name, "Raw", echo, 0, &error)) {
      std::fprintf(stderr, "bench: %s\n", error.c_str());
      return 1;
    }
    many.push_back(name);
  }
  ours.Assign(Target::kEchoPeer, many);
  // socat is given no Telnet targets, so its Ports fails for them. For that reason the Telnet rows
  // show socat's Raw figures instead.
  socat.Assign(Target::kRawSink, raw_sink);
  socat.Assign(Target::kRawSource, raw_source);
  socat.Assign(Target::kEchoLineRaw, chain.AgsimPort("agsim-bench", "echo_socat", "raw"));
  socat.Assign(Target::kEchoPeer, echo);

  Progress("starting ORVIDriver and ORVI2KService in " + chain.root());
  // The service and driver start only here, after every mapping exists.
  if (!chain.StartService(&error) || !chain.StartDriver(&error)) {
    std::fprintf(stderr, "bench: %s\n%s", error.c_str(), chain.LogTails().c_str());
    return 1;
  }

  Report report;
  // For example, 16384 KiB prints as "16 MiB", while 1500 KiB, which is not a whole number of MiB,
  // prints as "1500 KiB".
  const std::string size_text = o.transfer_kib % 1024 == 0
                                    ? std::to_string(o.transfer_kib / 1024) + " MiB"
                                    : std::to_string(o.transfer_kib) + " KiB";
  // A profiler attaches to our two programs for the length of one figure.
  const auto hook = [&](const char* when, const std::string& key) {
    if (o.hook.empty()) return;
    const std::string command = o.hook + " " + when + " " + key + " " +
                                std::to_string(chain.service().pid()) + " " +
                                std::to_string(chain.driver().pid());
    if (std::system(command.c_str()) != 0) Progress("hook failed: " + command);
  };
  // Every figure on our side passes through here, so each gets a progress line, a hook before and
  // after, and a failure note under "ORVI2000".
  const auto ours_figure = [&](const std::string& key, const std::string& name, auto measure) {
    Progress(name);
    hook("begin", key);
    const Figure f = measure(static_cast<Side&>(ours));
    hook("end", key);
    report.Note("ORVI2000", name, f);
    return f;
  };
  const auto socat_figure = [&](const std::string& name, auto measure) {
    // With --ours-only, socat's rows get a not-ok Figure that is never passed to Note. The table
    // then shows "failed" with the ratio "-", and the run's exit status is unaffected.
    if (o.ours_only) return Figure{false, "not measured", 0, 0};
    const Figure f = measure(static_cast<Side&>(socat));
    report.Note("socat", name, f);
    return f;
  };
  // These caches measure each socat Raw figure at most once per run. For example, to-raw and
  // to-telnet share one socat ToRemote, and rt-raw and rt-telnet share one socat RoundTrip.
  Figure socat_to, socat_from, socat_rt;
  bool socat_to_done = false, socat_from_done = false, socat_rt_done = false;
  const auto throughput_socat = [&](bool to_remote) {
    Figure& f = to_remote ? socat_to : socat_from;
    bool& done = to_remote ? socat_to_done : socat_from_done;
    if (!done) {
      f = socat_figure(to_remote ? "app -> remote, Raw" : "remote -> app, Raw", [&](Side& s) {
        return to_remote ? ToRemote(s, Target::kRawSink, peer, raw_sink, payload)
                         : FromRemote(s, Target::kRawSource, peer, raw_source, payload);
      });
      done = true;
    }
    return f;
  };

  // Throughput, Raw: both sides; Telnet: ours beside socat's Raw figure.
  if (Wanted(o, "to-raw")) {
    const Figure f = ours_figure("to-raw", "app -> remote, Raw", [&](Side& s) {
      return ToRemote(s, Target::kRawSink, peer, raw_sink, payload);
    });
    report.Add("throughput app -> remote, Raw, " + size_text + " (MB/s)", f, throughput_socat(true));
  }
  if (Wanted(o, "from-raw")) {
    const Figure f = ours_figure("from-raw", "remote -> app, Raw", [&](Side& s) {
      return FromRemote(s, Target::kRawSource, peer, raw_source, payload);
    });
    report.Add("throughput remote -> app, Raw, " + size_text + " (MB/s)", f,
               throughput_socat(false));
  }
  if (Wanted(o, "to-telnet")) {
    const Figure f = ours_figure("to-telnet", "app -> remote, Telnet", [&](Side& s) {
      return ToRemote(s, Target::kTelnetSink, peer, telnet_sink, payload);
    });
    // The fourth argument, false, takes the main value; the fifth, true, marks socat's figure as a
    // substitute with '*'.
    report.Add("throughput app -> remote, Telnet, " + size_text + " (MB/s)", f,
               throughput_socat(true), false, true);
  }
  if (Wanted(o, "from-telnet")) {
    const Figure f = ours_figure("from-telnet", "remote -> app, Telnet", [&](Side& s) {
      return FromRemote(s, Target::kTelnetSource, peer, telnet_source, payload);
    });
    report.Add("throughput remote -> app, Telnet, " + size_text + " (MB/s)", f,
               throughput_socat(false), false, true);
  }

  // Round trips against an echo line.
  const std::string trips = std::to_string(o.round_trips);
  const auto rt_socat = [&] {
    if (!socat_rt_done) {
      socat_rt = socat_figure("round trips, Raw", [&](Side& s) {
        return RoundTrip(s, Target::kEchoLineRaw, o.round_trips);
      });
      socat_rt_done = true;
    }
    return socat_rt;
  };
  if (Wanted(o, "rt-raw")) {
    const Figure f = ours_figure("rt-raw", "round trips, Raw", [&](Side& s) {
      return RoundTrip(s, Target::kEchoLineRaw, o.round_trips);
    });
    // The p50 row reads value and the p99 row reads second from the same two Figures, so no
    // measurement is repeated.
    report.Add("round trip 1 byte, Raw, p50 of " + trips + " (us)", f, rt_socat());
    report.Add("round trip 1 byte, Raw, p99 of " + trips + " (us)", f, rt_socat(), true);
  }
  if (Wanted(o, "rt-telnet")) {
    const Figure f = ours_figure("rt-telnet", "round trips, Telnet", [&](Side& s) {
      return RoundTrip(s, Target::kEchoLineTelnet, o.round_trips);
    });
    report.Add("round trip 1 byte, Telnet, p50 of " + trips + " (us)", f, rt_socat(), false,
               true);
    report.Add("round trip 1 byte, Telnet, p99 of " + trips + " (us)", f, rt_socat(), true,
               true);
  }

  if (Wanted(o, "idle")) {
    const std::string idle_name = "CPU of " + std::to_string(o.idle_ports) + " idle ports, " +
                                  std::to_string(o.idle_seconds) + " s (ms)";
    // Both sides use the same lambda; there is no Telnet variant of this figure, so nothing is
    // marked as a substitute.
    const auto measure = [&](Side& s) {
      return IdleCpu(s, peer, echo, o.idle_ports, o.idle_seconds);
    };
    const Figure f = ours_figure("idle", idle_name, measure);
    report.Add(idle_name, f, socat_figure(idle_name, measure));
  }

  // Many ports: once with the ports' default open wait (2000 ms before every connect), once
  // with "OpenWait" 0, which leaves the chain's own cost. socat waits for nothing either way.
  const std::string many_name =
      std::to_string(o.many_ports) + " ports x " + std::to_string(o.many_kib) + " KiB echoed";
  const auto many_measure = [&](Side& s) {
    return ManyPorts(s, peer, echo, o.many_ports, o.many_kib * 1024);
  };
  Figure socat_many;
  bool socat_many_done = false;
  // socat has no open wait, so its one many-ports figure stands beside both our many rows.
  const auto many_socat = [&] {
    if (!socat_many_done) socat_many = socat_figure(many_name, many_measure);
    socat_many_done = true;
    return socat_many;
  };
  if (Wanted(o, "many")) {
    const Figure f = ours_figure("many", many_name, many_measure);
    const Figure s = many_socat();
    report.Add(many_name + ": time (s)", f, s);
    report.Add(many_name + ": peak PSS (MiB)", f, s, true);
  }
  if (Wanted(o, "many-nowait")) {
    bool set = true;
    // Putting the call before `&& set` means every port is tried even after one fails. Written the
    // other way round, short-circuiting would skip the remaining ports.
    for (const std::string& name : many) set = chain.SetOpenWait(name, 0) && set;
    // If any port could not be changed, our figure is recorded as failed, while socat's is still
    // measured for the row.
    Figure f{false, "cannot set the ports' OpenWait", 0, 0};
    if (set) f = ours_figure("many-nowait", many_name + ", OpenWait 0", many_measure);
    else report.Note("ORVI2000", many_name + ", OpenWait 0", f);
    const Figure s = many_socat();
    report.Add(many_name + ", OpenWait 0: time (s)", f, s);
    report.Add(many_name + ", OpenWait 0: peak PSS (MiB)", f, s, true);
  }

  // A clean end is part of the run: under the sanitizers it is also the leak check.
  const std::string driver_end = chain.StopDriver();
  const std::string service_end = chain.StopService();
  if (driver_end != "exit 0") report.errors.push_back("ORVIDriver ended with " + driver_end);
  if (service_end != "exit 0") report.errors.push_back("ORVI2KService ended with " + service_end);
  // The loopback peer stops only after both relay programs have ended.
  peer.Stop();

  // The result of uname is not checked; because u is zero-initialised, a failed call prints empty
  // strings.
  utsname u{};
  uname(&u);
  std::printf("\nORVI2000 (ORVIDriver + ORVI2KService) against socat relaying a pty to TCP;\n"
              "same machine (%s %s, %ld CPUs), same run, remote ends on 127.0.0.1.\n\n",
              u.sysname, u.release, sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("%s", FormatTable(report.rows).c_str());
  // Any failure prints the log tails and keeps the run's folder even without --keep, and the run
  // returns 1.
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

// Exit codes are 2 for bad options, 1 for a failed run and 0 otherwise. With SIGPIPE ignored,
// writing to a closed socket or pty returns an error instead of ending the harness. The descriptor
// limit is raised before Run so that every program started afterwards inherits it.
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
