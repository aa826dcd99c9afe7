/*
 * Gives all sessions one reporter that forwards to the host: message boxes go to
 * ShowServiceMessage, errors and journal lines to the service event log.
 */
#include "Service/session/service_reporter.h"

#include "Service/host/event_log.h"
#include "Service/host/service_message.h"

namespace orvi::session {

namespace {

class HostReporter final : public SessionReporter {
 public:
  void MessageBox(std::string_view caption, std::string_view text) override {
    host::ShowServiceMessage(caption, text);
  }
  void LogError(std::string_view text) override { host::LogServiceEvent(host::kEventError, text); }
  // Through the event log's own channel, so ORVI_EVENT_LOG catches these lines too.
  void Journal(const JournalLine& line) override {
    // Error and warning map to their own event types; any other priority is logged as information.
    const uint16_t type = line.priority == JournalPriority::kError     ? host::kEventError
                          : line.priority == JournalPriority::kWarning ? host::kEventWarning
                                                                       : host::kEventInformation;
    host::LogServiceEvent(type, line.text);
  }
};

}  // namespace

SessionReporter& ServiceReporter() {
  // Function-local static: built on the first call, then shared.
  static HostReporter reporter;
  return reporter;
}

}  // namespace orvi::session
