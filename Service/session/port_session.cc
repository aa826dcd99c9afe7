#include "Service/session/port_session.h"

#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "Service/connect/open_port_session.h"
#include "Service/session/service_reporter.h"
#include "Service/session/session_engine.h"
#include "Service/session/socket_session_channel.h"

namespace orvi::session {

namespace {

// One network library for the whole service; it serves every session thread at once. Never
// destroyed: detached session threads may still be in a call while the process exits.
Norvane& ServiceNorvane() {
  static Norvane* const norvane = CreateNorvane().release();
  return *norvane;
}

}  // namespace

void PortSessionThread(pipes::SessionPipes pipes, SessionEnvironment env) {
  if (env.norvane == nullptr) env.norvane = &ServiceNorvane();
  if (env.clock == nullptr) env.clock = &platform::SystemClock::Instance();
  if (env.reporter == nullptr) env.reporter = &ServiceReporter();
  if (!env.open) env.open = connect::OpenPortSession;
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
