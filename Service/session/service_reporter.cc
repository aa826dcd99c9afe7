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
};

}  // namespace

SessionReporter& ServiceReporter() {
  static HostReporter reporter;
  return reporter;
}

}  // namespace orvi::session
