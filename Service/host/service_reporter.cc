/*
 * Adapts the session reporter interface to the service's own outputs. Message boxes become lines
 * on standard error, while error records and journal lines go to the service event log.
 * ServiceReporter returns one function-local static instance that every caller shares.
 */
#include "Service/host/service_reporter.h"

#include "Service/host/event_log.h"
#include "Service/host/service_message.h"

namespace orvi::host {

namespace {

using session::JournalLine;
using session::JournalPriority;

class HostReporter final : public session::SessionReporter {
 public:
  void MessageBox(std::string_view caption, std::string_view text) override {
    ShowServiceMessage(caption, text);
  }
  void LogError(std::string_view text) override { LogServiceEvent(kEventError, text); }
  // Through the event log's own channel, so ORVI_EVENT_LOG catches these lines too.
  void Journal(const JournalLine& line) override {
    // Error and warning priorities keep their own event types; every other priority is logged as
    // information.
    const uint16_t type = line.priority == JournalPriority::kError     ? kEventError
                          : line.priority == JournalPriority::kWarning ? kEventWarning
                                                                       : kEventInformation;
    LogServiceEvent(type, line.text);
  }
};

}  // namespace

session::SessionReporter& ServiceReporter() {
  static HostReporter reporter;
  return reporter;
}

}  // namespace orvi::host
