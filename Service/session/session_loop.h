#pragma once
// The session's loop: each pass checks for stop, then takes the driver's requests; between
// passes the thread sleeps until the stop event or a socket it serves wakes it, so an idle
// session costs no CPU.

#include "Service/session/port_session.h"

namespace orvi::session {

enum class SessionEnd {
  kStopped,     // the stop event: the driver was told, the pipes closed
  kEnded,       // a request ended the session (close, failed open)
  kDriverGone,  // the driver's side closed without a close request
};

// Runs passes until the session ends; the caller closes the pipes.
SessionEnd RunSessionLoop(PortSession& session);

}  // namespace orvi::session
