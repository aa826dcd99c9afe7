#pragma once
// The service's process-wide items: ServiceStatus, StopEvent and the status reports.
//
// The status fields are written by the control thread and the service thread; each field is one
// atomic 32-bit word, and changes are made through ChangeServiceStatus. The stop event, once made, lives until the process
// ends, so sessions that still look at it never see a closed descriptor.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/event.h"

namespace orvi::host {

inline constexpr char kServiceName[] = "ORVI2KSVC";
inline constexpr char kServiceDisplayName[] = "ORVI2000Service";
inline constexpr char kDriverServiceName[] = "ORVI";
inline constexpr char kDriverDisplayName[] = "ORVIDriver";

// Current states.
inline constexpr uint32_t kServiceStopped = 1;
inline constexpr uint32_t kServiceStartPending = 2;
inline constexpr uint32_t kServiceStopPending = 3;
inline constexpr uint32_t kServiceRunning = 4;

// Controls.
inline constexpr uint32_t kControlStop = 1;
inline constexpr uint32_t kControlInterrogate = 4;
inline constexpr uint32_t kControlShutdown = 5;

inline constexpr uint32_t kServiceType = 0x110;  // own process, interactive
inline constexpr uint32_t kControlsAccepted = 5;  // stop and shutdown
inline constexpr uint32_t kPendingWaitHintMs = 5000;

struct ServiceStatus {
  std::atomic<uint32_t> service_type{0};
  std::atomic<uint32_t> current_state{0};
  std::atomic<uint32_t> controls_accepted{0};
  std::atomic<uint32_t> win32_exit_code{0};
  std::atomic<uint32_t> service_specific_exit_code{0};
  std::atomic<uint32_t> check_point{0};
  std::atomic<uint32_t> wait_hint{0};
};

ServiceStatus& GetServiceStatus();

// The service manager's words for a status: READY=1 when running, STOPPING=1 when a stop is
// pending, STATUS= with the state's name, EXTEND_TIMEOUT_USEC= from a pending state's wait
// hint, ERRNO= with a stopped state's non-zero exit code. Pure.
std::string StatusNotifyMessage(uint32_t current_state, uint32_t wait_hint_ms,
                                uint32_t win32_exit_code);

// Marks the status as reportable (the control handler is registered) or not.
void SetStatusReporting(bool on);
// Runs `change` on the status, then sends the whole status to the service manager (nothing
// while reporting is off). Every writer goes through here under one lock, so the reports leave
// in the order of the changes: a stop pending is never reported after the stopped state.
void ChangeServiceStatus(const std::function<void(ServiceStatus&)>& change);
// Re-reports the status unchanged.
void ReportServiceStatus();

// StopEvent: made by the pipe listener when it starts; null before.
const platform::Event& CreateStopEvent();
const platform::Event* StopEvent();
// Sets StopEvent. A stop asked for before the event exists is remembered and sets it as soon
// as it is made.
void SignalStop();
bool StopRequested();

}  // namespace orvi::host
