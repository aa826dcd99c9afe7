#pragma once
// The four sockets of one port session, as the listener offers them, with the service side's
// buffer sizes and blocking modes. Buffer sizes go to SO_SNDBUF / SO_RCVBUF of the accepted
// socket; the kernel raises them to its own minimum, so they bound rather than fix.

#include <array>
#include <cstddef>
#include <string_view>

#include "contracts/driver_channel.h"

namespace orvi::pipes {

// Index of each socket in a set, in the order sets are created and closed.
enum PipeIndex : size_t {
  kControlRead = 0,   // service writes control replies
  kControlWrite = 1,  // service reads control requests
  kDataRead = 2,      // service writes data from the line
  kDataWrite = 3,     // service reads data for the line
  kPipeCount = 4,
};

struct PipeSpec {
  std::string_view name;
  int out_buffer;
  int in_buffer;
  bool nonblocking;
};

inline constexpr std::array<PipeSpec, kPipeCount> kPipeSpecs = {{
    {channel::kControlReadName, 512, 128, false},
    {channel::kControlWriteName, 128, 256, true},
    {channel::kDataReadName, 2048, 256, true},
    {channel::kDataWriteName, 256, 2048, true},
}};

// Accepted connections per socket name that may exist at once: the sessions' sets and the set
// being gathered. A 256th concurrent port is refused.
inline constexpr int kMaxPipeInstances = 255;

// The lock that marks a run directory as served by a live service.
inline constexpr std::string_view kListenerLockName = "ORVI2KSVC.lock";

}  // namespace orvi::pipes
