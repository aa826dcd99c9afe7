/*
 * Runs one port session on its own thread: the channel wraps the set's sockets and the stop
 * event's descriptor, and the engine blocks until the session ends.
 */
#include "Service/session/port_session.h"

#include <system_error>
#include <thread>
#include <utility>

#include "Service/session/session_engine.h"
#include "Service/session/socket_session_channel.h"

namespace orvi::session {

void PortSessionThread(pipes::SessionPipes pipes, SessionEnvironment env) {
  // -1 stands for no stop event.
  SocketSessionChannel channel(std::move(pipes), env.stop != nullptr ? env.stop->Fd() : -1);
  PortSession session(channel, env);
  SessionEngine(session).Run();
}

bool StartPortSession(pipes::SessionPipes pipes, SessionEnvironment env) {
  try {
    std::thread(PortSessionThread, std::move(pipes), std::move(env)).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace orvi::session
