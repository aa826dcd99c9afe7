/*
 * Holds the process-wide service status, the stop flag and the stop event, and turns status
 * changes into notifications to the service manager. ChangeServiceStatus applies every change
 * under one mutex, then sends the text from StatusNotifyMessage through SdNotify, but only while
 * reporting is on. CreateStopEvent makes the stop event lazily. SignalStop stores the flag before
 * it looks for the event, and CreateStopEvent reads the flag after publishing the event, so a stop
 * that comes before or during creation still sets it.
 */
#include "Service/host/service_state.h"

#include <mutex>

#include "platform/sd_notify.h"

namespace orvi::host {

namespace {

std::atomic<bool> g_reporting{false};
std::atomic<bool> g_stop_requested{false};
std::atomic<platform::Event*> g_stop_event{nullptr};

const char* StateName(uint32_t state) {
  switch (state) {
    case kServiceStopped: return "Stopped";
    case kServiceStartPending: return "Start pending";
    case kServiceStopPending: return "Stop pending";
    case kServiceRunning: return "Running";
    default: return "Unknown";
  }
}

}  // namespace

ServiceStatus& GetServiceStatus() {
  static auto* status = new ServiceStatus;  // never destroyed: read until the process ends
  return *status;
}

std::string StatusNotifyMessage(uint32_t current_state, uint32_t wait_hint_ms,
                                uint32_t win32_exit_code) {
  std::string m;
  if (current_state == kServiceRunning) m += "READY=1\n";
  if (current_state == kServiceStopPending) m += "STOPPING=1\n";
  m += "STATUS=";
  m += StateName(current_state);
  const bool pending = current_state == kServiceStartPending || current_state == kServiceStopPending;
  if (pending && wait_hint_ms > 0) {
    // The wait hint is widened to 64 bits before it is converted to microseconds, so 5000 ms gives
    // EXTEND_TIMEOUT_USEC=5000000.
    m += "\nEXTEND_TIMEOUT_USEC=" + std::to_string(uint64_t{wait_hint_ms} * 1000u);
  }
  if (current_state == kServiceStopped && win32_exit_code != 0) {
    m += "\nERRNO=" + std::to_string(win32_exit_code);
  }
  return m;
}

void SetStatusReporting(bool on) { g_reporting.store(on); }

void ChangeServiceStatus(const std::function<void(ServiceStatus&)>& change) {
  static auto* mutex = new std::mutex;  // never destroyed: the control thread may still report
  std::lock_guard lock(*mutex);
  ServiceStatus& s = GetServiceStatus();
  if (change) change(s);
  // While reporting is off, the change is still applied to the status; only the notification is
  // skipped.
  if (!g_reporting.load()) return;
  platform::SdNotify(
      StatusNotifyMessage(s.current_state.load(), s.wait_hint.load(), s.win32_exit_code.load()));
}

void ReportServiceStatus() { ChangeServiceStatus(nullptr); }

const platform::Event& CreateStopEvent() {
  platform::Event* event = g_stop_event.load();
  if (event == nullptr) {
    auto* made = new platform::Event;  // lives until the process ends
    // If two callers race, only one exchange succeeds. The loser deletes its own event and uses
    // the one already published, which the failed exchange loaded into `event`.
    if (g_stop_event.compare_exchange_strong(event, made)) {
      event = made;
    } else {
      delete made;
    }
  }
  if (g_stop_requested.load()) event->Set();
  return *event;
}

const platform::Event* StopEvent() { return g_stop_event.load(); }

void SignalStop() {
  g_stop_requested.store(true);
  if (platform::Event* event = g_stop_event.load()) event->Set();
}

bool StopRequested() { return g_stop_requested.load(); }

}  // namespace orvi::host
