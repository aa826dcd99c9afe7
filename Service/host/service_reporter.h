#pragma once
// The service's own session reporter: message boxes as one line on standard error, error
// records and journal lines in the service's event log. Safe from any thread.

#include "Service/session/session_reporter.h"

namespace orvi::host {

session::SessionReporter& ServiceReporter();

}  // namespace orvi::host
