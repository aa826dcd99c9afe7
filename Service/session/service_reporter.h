#pragma once
// The service's own reporter: message boxes as one line on standard error, error records in
// the service's event log. Safe from any thread.

#include "Service/session/session_reporter.h"

namespace orvi::session {

SessionReporter& ServiceReporter();

}  // namespace orvi::session
