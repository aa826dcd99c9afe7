#include "Service/session/session_loop.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

#include "Service/pipes/chunk_parser.h"
#include "Service/session/session_requests.h"

namespace orvi::session {

namespace {

enum class ControlStep { kIdle, kHandled, kDriverGone };

// Reads one chunk of requests, if any is waiting, and handles it.
ControlStep ServeControl(PortSession& s) {
  std::array<uint8_t, channel::kControlChunkSize> chunk;
  ssize_t n;
  do {
    n = recv(s.pipes.control_write.Get(), chunk.data(), chunk.size(), MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ControlStep::kIdle;
  if (n <= 0) return ControlStep::kDriverGone;  // end of stream, or the driver reset it
  SessionRequests handler(s);
  pipes::ParseChunk(std::span<const uint8_t>(chunk.data(), static_cast<size_t>(n)), handler);
  return ControlStep::kHandled;
}

// Sleeps until the stop event is set or a request arrives.
void WaitForWork(PortSession& s) {
  std::array<pollfd, 2> p = {{{s.env.stop->Fd(), POLLIN, 0},
                              {s.pipes.control_write.Get(), POLLIN | POLLRDHUP, 0}}};
  while (poll(p.data(), p.size(), -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

SessionEnd RunSessionLoop(PortSession& s) {
  for (;;) {
    if (s.env.stop->IsSet()) return SessionEnd::kStopped;
    switch (ServeControl(s)) {
      case ControlStep::kDriverGone:
        s.driver_gone = true;
        return SessionEnd::kDriverGone;
      case ControlStep::kHandled:
        if (s.driver_gone) return SessionEnd::kDriverGone;
        if (s.end_requested) return SessionEnd::kEnded;
        continue;  // more requests may be waiting
      case ControlStep::kIdle:
        break;
    }
    WaitForWork(s);
  }
}

}  // namespace orvi::session
