#include "Service/pipes/pipe_listener.h"

#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "Service/pipes/unix_socket.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace orvi::pipes {

namespace {

ListenerOutcome Failure(ListenerEnd end, int error, std::string detail) {
  ListenerOutcome o;
  o.end = end;
  o.error = error;
  o.detail = std::move(detail);
  if (error != 0) o.detail += std::string(": ") + std::strerror(error);
  return o;
}

// The listening sockets and the run directory's lock; removes the socket files it made.
class ListeningSet {
 public:
  explicit ListeningSet(std::string run_dir) : run_dir_(std::move(run_dir)) {}
  ~ListeningSet() {
    for (size_t i = 0; i < kPipeCount; ++i) {
      if (!fds_[i]) continue;
      fds_[i].Reset();
      unlink(PipeSocketPath(run_dir_, i).c_str());
    }
  }

  ListenerOutcome Open() {
    if (!platform::MakeDirs(run_dir_, 0755)) {
      return Failure(ListenerEnd::kFailed, errno, "cannot create " + run_dir_);
    }
    const std::string lock_path = run_dir_ + "/" + std::string(kListenerLockName);
    lock_.Reset(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock_) return Failure(ListenerEnd::kFailed, errno, "cannot open " + lock_path);
    // A lock, not a trial connection: connecting to a live service's socket would put a
    // stranger into its next set.
    if (flock(lock_.Get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) {
        return Failure(ListenerEnd::kInUse, 0,
                       "another ORVI2KSVC is already serving " + run_dir_);
      }
      return Failure(ListenerEnd::kFailed, errno, "cannot lock " + lock_path);
    }
    for (size_t i = 0; i < kPipeCount; ++i) {
      const std::string path = PipeSocketPath(run_dir_, i);
      fds_[i] = ListenOn(path);
      if (!fds_[i]) return Failure(ListenerEnd::kFailed, errno, "cannot listen on " + path);
    }
    ListenerOutcome ok;
    ok.end = ListenerEnd::kStopped;
    return ok;
  }

  int Fd(size_t index) const { return fds_[index].Get(); }

 private:
  std::string run_dir_;
  platform::UniqueFd lock_;
  std::array<platform::UniqueFd, kPipeCount> fds_;
};

bool AllHeld(const std::array<platform::UniqueFd, kPipeCount>& held) {
  for (const auto& fd : held) {
    if (!fd) return false;
  }
  return true;
}

// ControlRead is taken only once the other three of the set are there.
bool WantsAccept(const std::array<platform::UniqueFd, kPipeCount>& held, size_t index) {
  if (held[index]) return false;
  if (index != kControlRead) return true;
  return held[kControlWrite] && held[kDataRead] && held[kDataWrite];
}

// Drops held connections whose driver has gone. True when all four are there and alive.
bool CompleteAndAlive(std::array<platform::UniqueFd, kPipeCount>& held) {
  if (!AllHeld(held)) return false;
  bool complete = true;
  for (auto& fd : held) {
    if (PeerGone(fd.Get())) {
      fd.Reset();
      complete = false;
    }
  }
  return complete;
}

bool HandOver(std::array<platform::UniqueFd, kPipeCount>& held,
              const std::shared_ptr<InstanceCount>& instances, const ListenerConfig& config) {
  SessionPipes pipes;
  for (size_t i = 0; i < kPipeCount; ++i) pipes[i] = std::move(held[i]);
  pipes.lease = InstanceLease(instances);
  return config.start_session(std::move(pipes));
}

// At stop, sets that drivers had completed before it still go to sessions: those tell their
// drivers that the service is stopping, where closing the backlog would leave a bare hang-up.
void HandOverWaitingSets(std::array<platform::UniqueFd, kPipeCount>& held,
                         const ListeningSet& listening,
                         const std::shared_ptr<InstanceCount>& instances,
                         const ListenerConfig& config) {
  constexpr size_t kOrder[] = {kControlWrite, kDataRead, kDataWrite, kControlRead};
  while (instances->live.load() < config.max_instances) {
    for (size_t i : kOrder) {
      if (!WantsAccept(held, i)) continue;
      held[i] = AcceptPipe(listening.Fd(i), kPipeSpecs[i]);
    }
    if (!AllHeld(held)) return;  // nothing more is waiting
    if (!CompleteAndAlive(held)) continue;
    if (!HandOver(held, instances, config)) return;
  }
}

}  // namespace

std::string PipeSocketPath(const std::string& run_dir, size_t index) {
  return run_dir + "/" + std::string(kPipeSpecs[index].name);
}

ListenerOutcome RunPipeListener(const ListenerConfig& config) {
  if (config.stop == nullptr || !config.stop->Valid() || !config.start_session) {
    return Failure(ListenerEnd::kFailed, EINVAL, "listener configuration");
  }
  std::shared_ptr<InstanceCount> instances = config.instances;
  if (!instances) instances = std::make_shared<InstanceCount>();

  ListeningSet listening(config.run_dir);
  ListenerOutcome opened = listening.Open();
  if (opened.end != ListenerEnd::kStopped) return opened;
  if (config.on_ready) config.on_ready();

  std::array<platform::UniqueFd, kPipeCount> held;
  // poll slots: stop, released, the four listening sockets, the four held connections.
  constexpr size_t kStopSlot = 0, kReleasedSlot = 1, kListenBase = 2,
                   kHeldBase = kListenBase + kPipeCount, kSlots = kHeldBase + kPipeCount;
  for (;;) {
    // Reset before reading the count: a set released after this point still wakes the poll.
    instances->released.Reset();
    const bool at_limit = instances->live.load() >= config.max_instances;

    std::array<pollfd, kSlots> p{};
    p[kStopSlot] = {config.stop->Fd(), POLLIN, 0};
    p[kReleasedSlot] = {at_limit ? instances->released.Fd() : -1, POLLIN, 0};
    for (size_t i = 0; i < kPipeCount; ++i) {
      const bool listen = at_limit || WantsAccept(held, i);
      p[kListenBase + i] = {listen ? listening.Fd(i) : -1, POLLIN, 0};
      p[kHeldBase + i] = {held[i] ? held[i].Get() : -1, POLLRDHUP, 0};
    }
    if (poll(p.data(), p.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return Failure(ListenerEnd::kFailed, errno, "wait for a connection");
    }
    if (p[kStopSlot].revents != 0) {
      HandOverWaitingSets(held, listening, instances, config);
      ListenerOutcome stopped;
      stopped.end = ListenerEnd::kStopped;
      return stopped;
    }

    for (size_t i = 0; i < kPipeCount; ++i) {
      if (p[kHeldBase + i].revents != 0) held[i].Reset();  // that driver has gone
    }
    // A session may have ended during the wait: decide on what holds now, not before it.
    const bool refuse = instances->live.load() >= config.max_instances;
    for (size_t i = 0; i < kPipeCount; ++i) {
      if ((p[kListenBase + i].revents & POLLIN) == 0) continue;
      if (!refuse && !WantsAccept(held, i)) continue;  // stays in the backlog for now
      platform::UniqueFd fd = AcceptPipe(listening.Fd(i), kPipeSpecs[i]);
      if (!fd) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR) {
          continue;
        }
        return Failure(ListenerEnd::kFailed, errno, "accept on " + PipeSocketPath(config.run_dir, i));
      }
      if (refuse) continue;  // refused: closing it tells the driver there is no room
      held[i] = std::move(fd);
    }

    if (!CompleteAndAlive(held)) continue;
    if (!HandOver(held, instances, config)) {
      return Failure(ListenerEnd::kFailed, errno, "start a session");
    }
  }
}

}  // namespace orvi::pipes
