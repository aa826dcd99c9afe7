#pragma once
// The figures, each measured the same way on either side. Nothing here judges a figure: a
// figure fails only when the transfer itself goes wrong (bytes lost or changed, no connection,
// a deadline for the whole step passed).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/chain/loopback_peer.h"
#include "bench/harness/sides.h"

namespace orvi::bench {

struct Figure {
  bool ok = false;
  std::string error;
  double value = 0;   // the figure (MB/s, microseconds, milliseconds, seconds)
  double second = 0;  // a companion figure (p99 beside p50, memory beside time)
};

// Application to remote: the bytes written on the port until the sink has them all, compared
// by hash. MB/s (10^6 bytes a second) from the first write to the last byte's arrival.
Figure ToRemote(Side& side, Target target, LoopbackPeer& peer, uint16_t listener,
                const std::vector<uint8_t>& payload);
// Remote to application: from the byte that starts the source until the application has read
// the whole payload, compared by hash.
Figure FromRemote(Side& side, Target target, LoopbackPeer& peer, uint16_t listener,
                  const std::vector<uint8_t>& payload);
// One byte out and back through an echo line, `trips` times after a warm-up; value p50 and
// second p99, in microseconds.
Figure RoundTrip(Side& side, Target target, size_t trips);
// CPU time of the relay's processes while `ports` connected ports sit idle for `seconds`;
// milliseconds of CPU.
Figure IdleCpu(Side& side, LoopbackPeer& peer, uint16_t echo_listener, size_t ports,
               int seconds);
// `ports` ports opened at once, each writing `bytes` and reading the echo back, every hash
// compared; value: seconds from the first open to the last byte; second: the relay's peak
// proportional memory (MiB) during the run.
Figure ManyPorts(Side& side, LoopbackPeer& peer, uint16_t echo_listener, size_t ports,
                 size_t bytes);

}  // namespace orvi::bench
