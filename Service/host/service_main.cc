#include "Service/host/service_main.h"

#include <sys/resource.h>

#include <memory>

#include "Service/connect/open_port_session.h"
#include "Service/host/control_handler.h"
#include "Service/host/event_log.h"
#include "Service/host/service_message.h"
#include "Service/host/service_reporter.h"
#include "Service/host/service_state.h"
#include "Service/pipes/pipe_listener.h"
#include "contracts/norvane.h"
#include "platform/clock.h"
#include "platform/paths.h"

namespace orvi::host {

namespace {

// One network library for the whole service; it serves every session thread at once. Never
// destroyed: detached session threads may still be in a call while the process exits.
Norvane& ServiceNorvane() {
  static Norvane* const norvane = CreateNorvane().release();
  return *norvane;
}

// Every session holds four descriptors; the default soft limit would end the listener long
// before its 255 sessions.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// Sessions see the stop event on their own; this gives them the stop wait hint to tell their
// drivers and close, so that the process does not end under them.
void WaitForSessions(pipes::InstanceCount& instances) {
  platform::Clock& clock = platform::SystemClock::Instance();
  const uint64_t deadline = clock.NowMs() + kPendingWaitHintMs;
  for (;;) {
    instances.released.Reset();
    if (instances.live.load() <= 0) return;
    const uint64_t now = clock.NowMs();
    if (now >= deadline) return;
    instances.released.Wait(static_cast<int>(deadline - now));
  }
}

// The listener with the process-wide items: StopEvent, the status report on ready and the
// started record.
pipes::ListenerOutcome RunPipeListener(const std::shared_ptr<pipes::InstanceCount>& instances) {
  static session::StoreMappingSource mappings;
  pipes::ListenerConfig config;
  config.run_dir = platform::RunDir();
  config.stop = &CreateStopEvent();
  config.instances = instances;
  config.start_session = [stop = config.stop](pipes::SessionPipes set) {
    return session::StartPortSession(std::move(set), ServiceSessionEnvironment(stop, &mappings));
  };
  config.on_ready = [] {
    ChangeServiceStatus([](ServiceStatus& status) {
      // A stop that came during the start stays pending rather than turning into running.
      if (StopRequested()) return;
      status.current_state.store(kServiceRunning);
      status.wait_hint.store(0);
    });
    LogServiceEvent(kEventInformation, kServiceStartedText);
  };
  return pipes::RunPipeListener(config);
}

}  // namespace

session::SessionEnvironment ServiceSessionEnvironment(const platform::Event* stop,
                                                      session::MappingSource* mappings) {
  session::SessionEnvironment env;
  env.stop = stop;
  env.mappings = mappings;
  env.norvane = &ServiceNorvane();
  env.clock = &platform::SystemClock::Instance();
  env.reporter = &ServiceReporter();
  env.open = connect::OpenPortSession;
  return env;
}

int ServiceMain() {
  RaiseDescriptorLimit();
  ControlDispatcher dispatcher;
  const bool registered = dispatcher.Start();
  SetStatusReporting(registered);

  pipes::ListenerOutcome outcome;
  outcome.error = 0;
  auto instances = std::make_shared<pipes::InstanceCount>();
  if (registered) {
    ChangeServiceStatus([](ServiceStatus& status) {
      status.service_type.store(kServiceType);
      status.service_specific_exit_code.store(0);
      status.controls_accepted.store(kControlsAccepted);
      status.current_state.store(kServiceStartPending);
      status.wait_hint.store(kPendingWaitHintMs);
      status.check_point.store(0);
    });
    outcome = RunPipeListener(instances);
    if (outcome.end != pipes::ListenerEnd::kStopped) {
      ShowServiceMessage(kServiceCaption, outcome.detail);
    }
    WaitForSessions(*instances);
  } else {
    ShowServiceMessage(kServiceCaption, "cannot receive service controls");
  }

  // An orderly stop reports 0; a failure the errno that ended the listener.
  ChangeServiceStatus([&outcome](ServiceStatus& status) {
    status.current_state.store(kServiceStopped);
    status.win32_exit_code.store(static_cast<uint32_t>(outcome.error));
  });
  dispatcher.Finish();
  if (outcome.end == pipes::ListenerEnd::kInUse) return 2;  // this one never ran
  LogServiceEvent(kEventInformation, kServiceStoppedText);
  return registered && outcome.end == pipes::ListenerEnd::kStopped ? 0 : 1;
}

}  // namespace orvi::host
