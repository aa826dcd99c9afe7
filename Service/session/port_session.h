#pragma once
// One session per opened port: serves the driver channel on the port's SessionPipes until the
// driver closes the port, the open fails, the driver goes away or the service stops.

#include <cstdint>
#include <string>

#include "Service/pipes/session_pipes.h"
#include "Service/session/mapping_source.h"
#include "contracts/driver_channel.h"
#include "platform/event.h"

namespace orvi::session {

// What every session shares with the rest of the service. Both outlive all sessions.
struct SessionEnvironment {
  const platform::Event* stop = nullptr;  // StopEvent
  MappingSource* mappings = nullptr;
};

// What the driver last set for the line.
struct DriverLineSettings {
  uint32_t rate = 0;
  uint8_t data_bits = 0;
  uint8_t stop_code = 0;
  uint8_t parity = 0;
};

// The state of one session; owned by its thread.
struct PortSession {
  pipes::SessionPipes pipes;
  SessionEnvironment env;
  std::string channel_name;  // the port name from the open request, at most 9 characters
  DriverLineSettings line;
  uint8_t modem_status = channel::kInitialModemStatus;
  uint8_t modem_status_sent = channel::kInitialModemStatus;
  bool end_requested = false;
  // The driver's side is gone (end of stream or a failed write): nothing more can be said.
  bool driver_gone = false;
};

// The thread routine: runs the session to its end and closes the pipes. Blocks.
void PortSessionThread(pipes::SessionPipes pipes, SessionEnvironment env);

// Starts PortSessionThread on a detached thread. False when no thread could be started.
bool StartPortSession(pipes::SessionPipes pipes, SessionEnvironment env);

}  // namespace orvi::session
