#pragma once
// ServiceMain: runs the service "ORVI2KSVC" in the foreground until a stop or shutdown control.

namespace orvi::host {

// Returns the process's exit code: 0 after an orderly stop, non-zero when the service could
// not run (the reason is shown on standard error). BlockControlSignals must have been called.
int ServiceMain();

}  // namespace orvi::host
