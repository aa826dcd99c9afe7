/*
 * Measures one figure at a time through a relay side: throughput to and from the loopback peer,
 * echo round-trip latency, CPU used while ports sit idle, and time and memory for many echoing
 * ports at once. Each figure gets port paths from Side, moves data through AppPort and checks the
 * bytes by hash. It finishes with EndPorts, which closes the ports and waits until the relay and
 * the peer have released them. A failed step returns a Figure that holds only an error text.
 */
#include "bench/harness/figures.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "bench/chain/app_port.h"
#include "bench/chain/payload.h"
#include "bench/chain/proc_stats.h"

namespace orvi::bench {

namespace {

// Bounds on whole steps, so a broken relay ends the figure instead of the run. They are far
// above anything either side needs here; our open alone waits 2 s before it connects.
constexpr int kConnectMs = 30000;
constexpr int kTransferMs = 180000;
constexpr int kEchoMs = 10000;
constexpr int kEndMs = 30000;

Figure Failed(std::string error) {
  Figure f;
  f.error = std::move(error);
  return f;
}

// Sixteen hex digits, zero-padded.
std::string Hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

// Closes the application's ports and waits until the relay and the peer have let go.
bool EndPorts(Side& side, std::vector<AppPort>& apps, LoopbackPeer* peer, uint16_t listener,
              size_t open_before, std::string* error) {
  for (auto& a : apps) a.Close();
  if (!side.Release(error)) return false;
  // open_before is the listener's open count before this figure opened its ports, so getting back
  // to it means the relay closed every remote connection it made.
  if (peer != nullptr && !peer->WaitOpenCount(listener, open_before, kEndMs)) {
    *error = "the remote connection stayed open after the port was closed";
    return false;
  }
  return true;
}

// Open returns an errno value, which is why strerror describes the failure.
bool OpenOne(Side& side, Target target, AppPort* app, std::string* error) {
  std::vector<std::string> paths;
  if (!side.Ports(target, 1, &paths, error)) return false;
  const int err = app->Open(paths[0]);
  if (err != 0) {
    *error = "cannot open " + paths[0] + ": " + std::strerror(err);
    return false;
  }
  return true;
}

}  // namespace

Figure ToRemote(Side& side, Target target, LoopbackPeer& peer, uint16_t listener,
                const std::vector<uint8_t>& payload) {
  std::vector<AppPort> apps(1);
  std::string error;
  // The accepted count before opening becomes the index of the relay's new connection. This holds
  // only if no other connection reaches the listener in the meantime.
  const size_t index = peer.Accepted(listener);
  const size_t open_before = peer.OpenCount(listener);
  if (!OpenOne(side, target, &apps[0], &error)) return Failed(error);
  if (!peer.WaitAccepted(listener, index + 1, kConnectMs)) return Failed("no connection came");

  // Throughput in MB/s (10^6 bytes) runs from before the first write to the peer's last receive
  // time. Both times come from SteadyNs, so they compare; for example, 100,000,000 bytes in 2 s
  // give 50.
  const uint64_t start = SteadyNs();
  const PortEnd end = apps[0].WriteAll(payload, kTransferMs);
  if (end != PortEnd::kDone) return Failed(std::string("write ") + PortEndText(end));
  if (!peer.WaitReceived(listener, index, payload.size(), kTransferMs)) {
    return Failed("the remote end got " + std::to_string(peer.Connection(listener, index).received) +
                  " of " + std::to_string(payload.size()) + " bytes");
  }
  const PeerConnection got = peer.Connection(listener, index);
  // Both the byte count and the hash of the sink's kept data must match.
  if (got.received != payload.size() || HashBytes(got.data) != HashBytes(payload)) {
    return Failed("hash " + Hex(HashBytes(got.data)) + " at the remote end, " +
                  Hex(HashBytes(payload)) + " sent");
  }
  Figure f;
  const double seconds = static_cast<double>(got.last_receive_ns - start) / 1e9;
  f.value = static_cast<double>(payload.size()) / 1e6 / seconds;
  f.ok = EndPorts(side, apps, &peer, listener, open_before, &f.error);
  return f;
}

Figure FromRemote(Side& side, Target target, LoopbackPeer& peer, uint16_t listener,
                  const std::vector<uint8_t>& payload) {
  std::vector<AppPort> apps(1);
  std::string error;
  const size_t index = peer.Accepted(listener);
  const size_t open_before = peer.OpenCount(listener);
  if (!OpenOne(side, target, &apps[0], &error)) return Failed(error);
  if (!peer.WaitAccepted(listener, index + 1, kConnectMs)) return Failed("no connection came");

  std::vector<uint8_t> got;
  got.reserve(payload.size());
  // The source listener sends only after a byte arrives, so this byte triggers the transfer, and
  // its trip falls inside the timed span.
  const uint8_t go = 'g';
  const uint64_t start = SteadyNs();
  PortEnd end = apps[0].WriteAll({&go, 1}, kConnectMs);
  if (end != PortEnd::kDone) return Failed(std::string("write ") + PortEndText(end));
  end = apps[0].Read(payload.size(), &got, kTransferMs);
  const uint64_t stop = SteadyNs();
  if (end != PortEnd::kDone) {
    return Failed("read " + std::string(PortEndText(end)) + " after " + std::to_string(got.size()) +
                  " of " + std::to_string(payload.size()) + " bytes");
  }
  if (HashBytes(got) != HashBytes(payload)) {
    return Failed("hash " + Hex(HashBytes(got)) + " read, " + Hex(HashBytes(payload)) + " sent");
  }
  Figure f;
  f.value = static_cast<double>(payload.size()) / 1e6 / (static_cast<double>(stop - start) / 1e9);
  f.ok = EndPorts(side, apps, &peer, listener, open_before, &f.error);
  return f;
}

Figure RoundTrip(Side& side, Target target, size_t trips) {
  std::vector<AppPort> apps(1);
  std::string error;
  if (!OpenOne(side, target, &apps[0], &error)) return Failed(error);
  AppPort& app = apps[0];
  std::vector<double> us;
  us.reserve(trips);
  constexpr size_t kWarmUp = 20;
  for (size_t i = 0; i < kWarmUp + trips; ++i) {
    // i * 37 + 1, cut to 8 bits, changes from trip to trip, so a late echo of an earlier byte
    // shows as a mismatch; for example, i = 7 gives 260, stored as 4.
    const uint8_t out = static_cast<uint8_t>(i * 37 + 1);
    std::vector<uint8_t> in;
    const uint64_t t0 = SteadyNs();
    PortEnd end = app.WriteAll({&out, 1}, kEchoMs);
    // The first trip also waits for the connection.
    if (end == PortEnd::kDone) end = app.Read(1, &in, i == 0 ? kConnectMs : kEchoMs);
    const uint64_t t1 = SteadyNs();
    if (end != PortEnd::kDone) {
      return Failed("round trip " + std::to_string(i) + ": " + PortEndText(end));
    }
    if (in[0] != out) {
      return Failed("round trip " + std::to_string(i) + ": sent " + std::to_string(out) +
                    ", came back " + std::to_string(in[0]));
    }
    // The first kWarmUp trips are not counted; times are in microseconds.
    if (i >= kWarmUp) us.push_back(static_cast<double>(t1 - t0) / 1000.0);
  }
  std::sort(us.begin(), us.end());
  Figure f;
  if (!us.empty()) {
    // value is the upper median and second the 99th percentile: with 100 trips these are indexes
    // 50 and ceil(99) - 1 = 98. With no trips, both keep Figure's defaults.
    f.value = us[us.size() / 2];
    f.second = us[static_cast<size_t>(std::ceil(0.99 * static_cast<double>(us.size()))) - 1];
  }
  f.ok = EndPorts(side, apps, nullptr, 0, 0, &f.error);
  return f;
}

Figure IdleCpu(Side& side, LoopbackPeer& peer, uint16_t echo_listener, size_t ports,
               int seconds) {
  std::string error;
  const size_t index = peer.Accepted(echo_listener);
  const size_t open_before = peer.OpenCount(echo_listener);
  std::vector<std::string> paths;
  if (!side.Ports(Target::kEchoPeer, ports, &paths, &error)) return Failed(error);
  std::vector<AppPort> apps(ports);
  for (size_t i = 0; i < ports; ++i) {
    const int err = apps[i].Open(paths[i]);
    if (err != 0) return Failed("cannot open " + paths[i] + ": " + std::strerror(err));
  }
  // The connect bound grows by 100 ms per port.
  if (!peer.WaitAccepted(echo_listener, index + ports, kConnectMs + 100 * static_cast<int>(ports))) {
    return Failed("only " + std::to_string(peer.Accepted(echo_listener) - index) + " of " +
                  std::to_string(ports) + " ports connected");
  }
  // Let the opens settle before the window starts.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // Sums CpuNs over the side's processes and returns -1 as soon as one of them cannot be read.
  const auto total = [&] {
    int64_t sum = 0;
    for (pid_t pid : side.Processes()) {
      const int64_t ns = CpuNs(pid);
      if (ns < 0) return int64_t{-1};
      sum += ns;
    }
    return sum;
  };
  const int64_t before = total();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const int64_t after = total();
  if (before < 0 || after < 0) return Failed("a relay process went away while idle");
  Figure f;
  // CPU milliseconds used by all relay processes over the idle window.
  f.value = static_cast<double>(after - before) / 1e6;
  f.ok = EndPorts(side, apps, &peer, echo_listener, open_before, &f.error);
  return f;
}

Figure ManyPorts(Side& side, LoopbackPeer& peer, uint16_t echo_listener, size_t ports,
                 size_t bytes) {
  std::string error;
  const size_t open_before = peer.OpenCount(echo_listener);
  std::vector<std::string> paths;
  if (!side.Ports(Target::kEchoPeer, ports, &paths, &error)) return Failed(error);
  std::vector<std::vector<uint8_t>> sent(ports), got(ports);
  for (size_t i = 0; i < ports; ++i) {
    // Each port gets its own seed, so bytes that cross between ports fail the hash check.
    sent[i] = MakePayload(bytes, 1000 + i);
    got[i].reserve(bytes);
  }
  const std::vector<pid_t> pids = side.Processes();

  // Memory is sampled beside the run: the sum of the relay's proportional set sizes.
  std::atomic<bool> sampling{true};
  std::atomic<int64_t> peak_kib{0};
  // Samples every 200 ms and counts an unreadable PSS as 0. Only this thread writes peak_kib.
  std::thread sampler([&] {
    while (sampling) {
      int64_t sum = 0;
      for (pid_t pid : pids) sum += std::max<int64_t>(PssKiB(pid), 0);
      if (sum > peak_kib) peak_kib = sum;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  // Must run before every return once the sampler has started: the sampler uses this function's
  // locals, and a joinable std::thread must not be destroyed.
  const auto stop_sampling = [&] {
    sampling = false;
    sampler.join();
  };

  const uint64_t start = SteadyNs();
  std::vector<AppPort> apps(ports);
  for (size_t i = 0; i < ports; ++i) {
    const int err = apps[i].Open(paths[i]);
    if (err != 0) {
      stop_sampling();
      return Failed("cannot open " + paths[i] + ": " + std::strerror(err));
    }
  }
  std::vector<size_t> written(ports, 0);
  size_t done = 0;
  const uint64_t deadline = start + static_cast<uint64_t>(kTransferMs) * 1000000ull;
  std::vector<pollfd> fds(ports);
  // All ports write and read in the same loop, so echoes are drained while writes go on. One
  // deadline covers the whole run.
  while (done < ports) {
    for (size_t i = 0; i < ports; ++i) {
      short events = 0;
      if (got[i].size() < bytes) events |= POLLIN;
      if (written[i] < bytes) events |= POLLOUT;
      // A port finished in both directions gets fd -1, which poll skips.
      fds[i] = pollfd{events != 0 ? apps[i].fd() : -1, events, 0};
    }
    const uint64_t now = SteadyNs();
    if (now >= deadline) break;
    // Adds 1 ms so a remainder under a millisecond does not round down to a zero timeout and make
    // the loop spin.
    if (poll(fds.data(), fds.size(), static_cast<int>((deadline - now) / 1000000 + 1)) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (size_t i = 0; i < ports; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      if ((fds[i].revents & POLLOUT) != 0 && written[i] < bytes) {
        const ssize_t n = write(apps[i].fd(), sent[i].data() + written[i], bytes - written[i]);
        if (n > 0) written[i] += static_cast<size_t>(n);
      }
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && got[i].size() < bytes) {
        const size_t before = got[i].size();
        apps[i].ReadAvailable(&got[i]);
        // Counted once, when the port's read side first reaches bytes.
        if (got[i].size() >= bytes && before < bytes) ++done;
        // A hang-up or error with nothing new read means the echo stopped early.
        if (got[i].size() == before && (fds[i].revents & (POLLHUP | POLLERR)) != 0) {
          stop_sampling();
          return Failed("port " + std::to_string(i + 1) + " was hung up after " +
                        std::to_string(before) + " bytes");
        }
      }
    }
  }
  const uint64_t stop = SteadyNs();
  stop_sampling();
  size_t complete = 0, equal = 0;
  for (size_t i = 0; i < ports; ++i) {
    if (got[i].size() == bytes) ++complete;
    if (HashBytes(got[i]) == HashBytes(sent[i])) ++equal;
  }
  // The deadline can end the loop before every port is done. Short ports then show in complete and
  // fail the hash comparison.
  if (equal != ports) {
    return Failed(std::to_string(complete) + " of " + std::to_string(ports) +
                  " ports came back whole, " + std::to_string(equal) + " with equal hashes");
  }
  Figure f;
  // value is the seconds taken for all ports; second is the peak summed PSS in MiB.
  f.value = static_cast<double>(stop - start) / 1e9;
  f.second = static_cast<double>(peak_kib.load()) / 1024.0;
  f.ok = EndPorts(side, apps, &peer, echo_listener, open_before, &f.error);
  return f;
}

}  // namespace orvi::bench
