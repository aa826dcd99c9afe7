#pragma once
// Unix-domain stream sockets as the listener uses them: a listening socket bound to a path
// with mode 0600, and accepted connections configured after a PipeSpec.

#include <string>

#include "Service/pipes/pipe_set.h"
#include "platform/unique_fd.h"

namespace orvi::pipes {

// Binds and listens on `path` (non-blocking, close-on-exec). A socket file left at `path` is
// replaced; any other kind of file there is refused with EEXIST. Invalid fd and errno set on
// failure.
platform::UniqueFd ListenOn(const std::string& path);

// Accepts one connection and gives it the buffer sizes and blocking mode of `spec`. Invalid fd
// and errno set when nothing could be accepted (EAGAIN: nothing was waiting).
platform::UniqueFd AcceptPipe(int listen_fd, const PipeSpec& spec);

// True when the other end has closed or shut down its side (polled, never waits).
bool PeerGone(int fd);

}  // namespace orvi::pipes
