#pragma once
// The end of every session: the four sockets are shut down and closed in the set's order, and
// the set's place is given back to the listener.

#include "Service/session/port_session.h"

namespace orvi::session {

void CloseSession(PortSession& session);

// The stop control: tells the driver the service is going, then closes.
void StopSession(PortSession& session);

}  // namespace orvi::session
