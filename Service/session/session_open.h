#pragma once
// Opening the port that the driver names. Without a mapping record there is nothing to connect
// to; connecting to the mapped line belongs to the connection layer, which this service does
// not have yet, so until then a mapped port fails to open the same way.

#include <string_view>

#include "Service/session/port_session.h"

namespace orvi::session {

// True when the session is connected. Keeps the port name as the session's channel name.
bool OpenPortSession(PortSession& session, std::string_view port_name);

}  // namespace orvi::session
