/*
 * Turns the control signals into service controls. BlockControlSignals must run first so the
 * signals stay pending instead of ending the process. ControlDispatcher::Start then opens a
 * signalfd for them and a thread that polls it together with done_, passing each signal through
 * ControlFor to ServiceCtrlHandler. Finish sets done_ and joins that thread.
 */
#include "Service/host/control_handler.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "Service/host/service_state.h"

namespace orvi::host {

namespace {

sigset_t ControlSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGUSR1);
  return set;
}

// SIGUSR1, the only other signal in the set, maps to interrogate.
uint32_t ControlFor(uint32_t signal_number) {
  switch (signal_number) {
    case SIGTERM: return kControlStop;
    case SIGINT: return kControlShutdown;
    default: return kControlInterrogate;
  }
}

}  // namespace

void ServiceCtrlHandler(uint32_t control) {
  ChangeServiceStatus([control](ServiceStatus& status) {
    // Interrogate and any other control leave the status fields untouched.
    if (control != kControlStop && control != kControlShutdown) return;
    // A stop that arrives as the service ends changes nothing: stopped stays stopped.
    if (status.current_state.load() == kServiceStopped) return;
    status.current_state.store(kServiceStopPending);
    status.wait_hint.store(kPendingWaitHintMs);
    // A new pending state restarts its progress at check point 0.
    status.check_point.store(0);
    SignalStop();
  });
}

bool BlockControlSignals() {
  signal(SIGPIPE, SIG_IGN);
  sigset_t set = ControlSignals();
  return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

ControlDispatcher::~ControlDispatcher() { Finish(); }

bool ControlDispatcher::Start() {
  // Without a usable done_ event the thread could never be told to end, so Start fails early.
  if (!done_.Valid()) return false;
  sigset_t set = ControlSignals();
  // Nonblocking, so the read loop in Run drains every queued signal and then stops instead of
  // blocking.
  signals_.Reset(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!signals_) return false;
  try {
    thread_ = std::thread(&ControlDispatcher::Run, this);
  } catch (const std::system_error&) {
    // Closes the signalfd again, so a failed Start leaves nothing open.
    signals_.Reset();
    return false;
  }
  return true;
}

void ControlDispatcher::Finish() {
  // Returns at once when no thread is running, so the destructor may still call it after an
  // explicit Finish.
  if (!thread_.joinable()) return;
  done_.Set();
  thread_.join();
}

void ControlDispatcher::Run() {
  for (;;) {
    pollfd p[2] = {{signals_.Get(), POLLIN, 0}, {done_.Fd(), POLLIN, 0}};
    // Any poll error other than an interruption ends the thread.
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // done_ is checked before the signals, so a finish request ends the thread even while signals
    // are still queued.
    if (p[1].revents != 0) return;
    signalfd_siginfo info{};
    while (read(signals_.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      ServiceCtrlHandler(ControlFor(info.ssi_signo));
    }
  }
}

}  // namespace orvi::host
