#pragma once
// Anything the daemon's loop serves besides its listeners: a client on a line, a server
// protocol exchange. Each pass the loop asks for descriptors and wake-up times, then drops the
// connections that are done.

#include <cstdint>
#include <limits>

#include "agsim/poll_set.h"

namespace orvi::agsim {

inline constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

class Connection {
 public:
  virtual ~Connection() = default;
  virtual void AddWatches(PollSet& set) = 0;
  // Clock time (ms) at which OnTime must run; kNever if none.
  virtual uint64_t WakeAt() const { return kNever; }
  virtual void OnTime(uint64_t now_ms) { (void)now_ms; }
  virtual bool Done() const = 0;
};

}  // namespace orvi::agsim
