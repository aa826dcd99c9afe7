/*
 * The system Clock: monotonic milliseconds, a sleep, and one shared instance.
 */
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace orvi::platform {

uint64_t SystemClock::NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // For example, 5 s and 250000000 ns give 5250 ms.
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000u;
}

void SystemClock::SleepMs(uint32_t ms) {
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000L};
  // nanosleep writes the unslept rest back into req, so after a signal only what is left is slept.
  while (nanosleep(&req, &req) != 0 && errno == EINTR) {
  }
}

SystemClock& SystemClock::Instance() {
  static SystemClock clock;
  return clock;
}

}  // namespace orvi::platform
