#pragma once
// Steady-clock nanoseconds: the one time base of the bench's measurements and deadlines, so
// times taken on different threads compare.

#include <chrono>
#include <cstdint>

namespace orvi::bench {

inline uint64_t SteadyNs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace orvi::bench
