#pragma once
// Service controls. The service manager's controls arrive as signals: SIGTERM is stop, SIGINT
// shutdown, SIGUSR1 interrogate. A control thread (the dispatcher) takes them from a signalfd
// and runs ServiceCtrlHandler; the signals must be blocked in every thread first
// (BlockControlSignals, before any thread is made).

#include <cstdint>
#include <thread>

#include "platform/event.h"
#include "platform/unique_fd.h"

namespace orvi::host {

// Stop and shutdown: stop pending with the wait hint, then SignalStop. Every control, those
// two included, re-reports the current status.
void ServiceCtrlHandler(uint32_t control);

// Blocks SIGTERM, SIGINT and SIGUSR1 for the calling thread and the threads it makes later,
// and ignores SIGPIPE (a driver that goes away must not end the service). False on failure.
bool BlockControlSignals();

// The control thread. Start() registers the handler; the destructor ends the thread.
class ControlDispatcher {
 public:
  ControlDispatcher() = default;
  ~ControlDispatcher();
  ControlDispatcher(const ControlDispatcher&) = delete;
  ControlDispatcher& operator=(const ControlDispatcher&) = delete;

  // False when the signals cannot be received (the handler is then not registered).
  bool Start();
  void Finish();

 private:
  void Run();

  platform::UniqueFd signals_;
  platform::Event done_;
  std::thread thread_;
};

}  // namespace orvi::host
