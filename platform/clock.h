#pragma once
// Time as the service and its dialogues see it: a monotonic millisecond tick and a sleep.
// Injected everywhere a window of time matters, so tests can run a 3000 ms window at once.

#include <cstdint>

namespace orvi::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a monotonic clock; only differences mean anything.
  virtual uint64_t NowMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
};

// CLOCK_MONOTONIC and nanosleep. Safe from any thread.
class SystemClock final : public Clock {
 public:
  uint64_t NowMs() override;
  void SleepMs(uint32_t ms) override;
  static SystemClock& Instance();
};

// For tests: time moves only when a test (or a sleep) moves it. Not thread-safe.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(uint64_t start_ms = 1'000'000) : now_(start_ms) {}
  uint64_t NowMs() override { return now_; }
  void SleepMs(uint32_t ms) override { now_ += ms; slept_ += ms; }
  void Advance(uint64_t ms) { now_ += ms; }
  uint64_t TotalSlept() const { return slept_; }

 private:
  uint64_t now_;
  uint64_t slept_ = 0;
};

}  // namespace orvi::platform
