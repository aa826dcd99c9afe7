#pragma once
// ServiceMain: runs the service "ORVI2KSVC" in the foreground until a stop or shutdown control.

#include "Service/session/mapping_source.h"
#include "Service/session/port_session.h"
#include "platform/event.h"

namespace orvi::host {

// The one wiring of a session: the service's network library, the system clock, the service's
// reporter and the open procedure of Service/connect, with the stop event and the mappings given.
session::SessionEnvironment ServiceSessionEnvironment(const platform::Event* stop,
                                                      session::MappingSource* mappings);

// Returns the process's exit code: 0 after an orderly stop, non-zero when the service could
// not run (the reason is shown on standard error). BlockControlSignals must have been called.
int ServiceMain();

}  // namespace orvi::host
