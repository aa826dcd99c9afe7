#pragma once
// The driver's ReqOpenPort: turns a port name into a connected, logged-in server line of the
// session, or into the failure answer.
//
// Thread: the session's own. It blocks the session (the port's open wait, 2000 ms unless its
// key says otherwise, before a Telnet or Raw connect,
// connect-time retries, login dialogue, wildcard searches); every wait is on the session's
// injected clock.

#include <cstdint>
#include <string_view>

#include "Service/session/port_session.h"

namespace orvi::connect {

inline constexpr uint32_t kRetryLaterWaitMs = 3000;

// The outcome is the session's connection (above 0 on success), its end-requested flag and
// the replies written on its pipes: RepConnected for QEN at once (Telnet and Raw on the first
// relay pass), RepOpenFailed with RepClosed on any failure, an unresolvable mapping included.
void OpenPortSession(session::PortSession& session, std::string_view port_name);

// Runs `attempt` once when connect_time_s is 0; otherwise again after each -22 (waiting
// 3000 ms between) until one succeeds, one fails otherwise, or connect_time_s has passed
// since the first attempt. Returns the last attempt's result.
template <typename Attempt>
int ConnectWithRetries(platform::Clock& clock, uint32_t connect_time_s, Attempt attempt) {
  const uint64_t start = clock.NowMs();
  const uint64_t limit = static_cast<uint64_t>(connect_time_s) * 1000u;
  for (;;) {
    const int result = attempt();
    if (result > 0 || result != kRetryLater || connect_time_s == 0) return result;
    if (clock.NowMs() - start >= limit) return result;
    clock.SleepMs(kRetryLaterWaitMs);
    if (clock.NowMs() - start >= limit) return result;
  }
}

}  // namespace orvi::connect
