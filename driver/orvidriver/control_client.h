#pragma once
// Asking the driver over its control socket: one request, one reply. Used by
// `ORVIDriver status` and by the preload library (so: libc only, no other library of ours).

#include <sys/types.h>

#include <cstddef>
#include <span>

#include "driver/orvidriver/control_protocol.h"

namespace orvi::driver {

inline constexpr int kAskOk = 0;
inline constexpr int kAskNoDriver = -1;  // nothing listens on the socket
inline constexpr int kAskFailed = -2;    // the exchange broke off or timed out
inline constexpr int kAskInterrupted = -3;  // a signal came while waiting for the reply

// Sends `request` (with `port_fd` attached when it is >= 0) and reads the reply into `reply`
// (zero-terminated). timeout_ms < 0 waits without limit for the reply. An interruptible wait
// gives up at a signal (kAskInterrupted); otherwise it waits on.
// One message on a connected control socket, with `port_fd` attached when it is >= 0: what
// sendmsg() returned. Allocates nothing (a forked child may call it).
ssize_t SendControlMessage(int socket, std::span<const char> text, int port_fd);

int AskDriver(const char* socket_path, const ControlRequest& request, int port_fd, char* reply,
              size_t reply_capacity, int timeout_ms, bool interruptible = false);

}  // namespace orvi::driver
