#pragma once
// Status reports to the service manager: one datagram to the socket that $NOTIFY_SOCKET names
// (a path, or an abstract name written with a leading '@'). Without the variable nothing is
// sent. Safe from any thread.

#include <string_view>

namespace orvi::platform {

// 1 sent, 0 no service manager listening ($NOTIFY_SOCKET unset or empty), -1 failed (errno).
int SdNotify(std::string_view message);

}  // namespace orvi::platform
