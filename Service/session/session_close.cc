#include "Service/session/session_close.h"

#include <sys/socket.h>

#include "Service/pipes/replies.h"
#include "Service/session/session_io.h"

namespace orvi::session {

void CloseSession(PortSession& session) {
  // What was written is already in the driver's receive queue, so there is nothing to flush;
  // shutting down first lets the driver read it and then see the end.
  constexpr size_t kOrder[] = {pipes::kControlWrite, pipes::kControlRead, pipes::kDataWrite,
                               pipes::kDataRead};
  for (size_t index : kOrder) {
    if (session.pipes[index]) shutdown(session.pipes[index].Get(), SHUT_RDWR);
  }
  for (size_t index : kOrder) session.pipes[index].Reset();
  session.pipes.lease.Release();
}

void StopSession(PortSession& session) {
  if (!session.driver_gone) {
    if (!WriteReply(session.pipes.control_read.Get(), pipes::EncodeRepStop())) {
      session.driver_gone = true;
    }
  }
  CloseSession(session);
}

}  // namespace orvi::session
