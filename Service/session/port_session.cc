#include "Service/session/port_session.h"

#include <system_error>
#include <thread>
#include <utility>

#include "Service/session/session_close.h"
#include "Service/session/session_loop.h"

namespace orvi::session {

void PortSessionThread(pipes::SessionPipes pipes, SessionEnvironment env) {
  PortSession session;
  session.pipes = std::move(pipes);
  session.env = env;
  if (RunSessionLoop(session) == SessionEnd::kStopped) {
    StopSession(session);
  } else {
    CloseSession(session);
  }
}

bool StartPortSession(pipes::SessionPipes pipes, SessionEnvironment env) {
  try {
    std::thread(PortSessionThread, std::move(pipes), env).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace orvi::session
