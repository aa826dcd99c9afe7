#pragma once
// The body of the running service: offers the four sockets in the run directory and hands
// every completed set to a new session, until the stop event is set.
//
// A set is the next accepted connection of each of ControlWrite, DataRead and DataWrite, then
// of ControlRead: the driver connects ControlRead last, so its arrival completes the set.
//
// Early ControlRead: a driver that connects ControlRead before the other three of its set is
// not an error here. The listening sockets outlive every set, so the connection waits in
// ControlRead's backlog and is taken as the one that completes the set once the other three
// are there. No connection is lost and the listener never ends because of it.
//
// Held connections whose driver has gone before the set was complete are dropped and taken
// again from the backlog, so a driver that dies half-way cannot shift later sets out of step.
//
// Runs on the thread that calls it; the callbacks run on that thread too.

#include <functional>
#include <memory>
#include <string>

#include "Service/pipes/pipe_set.h"
#include "Service/pipes/session_pipes.h"
#include "platform/event.h"

namespace orvi::pipes {

struct ListenerConfig {
  std::string run_dir;
  // Required. Set by the stop control; the listener returns once it is set. Not owned.
  const platform::Event* stop = nullptr;
  // Sessions that may be alive at once. At the limit new connections are accepted and closed
  // at once, so the driver's open fails; the next session that ends makes room again.
  int max_instances = kMaxPipeInstances;
  // Takes a completed set. False when no session could be started; the listener then ends.
  std::function<bool(SessionPipes)> start_session;
  // Called once the sockets exist, before the first wait.
  std::function<void()> on_ready;
  // Optional: shared with the sessions' leases; made by the listener when null.
  std::shared_ptr<InstanceCount> instances;
};

enum class ListenerEnd {
  kStopped,  // the stop event was set
  kInUse,    // another live service holds the run directory
  kFailed,   // a socket, a wait or a session start failed
};

struct ListenerOutcome {
  ListenerEnd end = ListenerEnd::kFailed;
  int error = 0;       // errno of the failure; 0 for an orderly stop
  std::string detail;  // what failed, for the user
};

// Returns when the stop event is set or the listener cannot go on. On stop, sets that drivers
// completed before it are still handed to sessions (which tell their drivers the service is
// stopping); whatever else waits is closed. The socket files are removed on every return path
// once they were created.
ListenerOutcome RunPipeListener(const ListenerConfig& config);

std::string PipeSocketPath(const std::string& run_dir, size_t index);

}  // namespace orvi::pipes
