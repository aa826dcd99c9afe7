#pragma once
// Runs the pipe listener in this process on a temporary run directory. The sets it completes
// are queued for the test instead of going to session threads.

#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "Service/pipes/pipe_listener.h"
#include "platform/event.h"

namespace orvi::testing {

class ListenerHarness {
 public:
  explicit ListenerHarness(std::string run_dir, int max_instances = pipes::kMaxPipeInstances) {
    config_.run_dir = std::move(run_dir);
    config_.stop = &stop_;
    config_.max_instances = max_instances;
    config_.instances = instances_;
    config_.on_ready = [this] { ready_.Set(); };
    config_.start_session = [this](pipes::SessionPipes set) {
      std::lock_guard lock(mutex_);
      sets_.push_back(std::move(set));
      arrived_.notify_all();
      return start_result_.load();
    };
  }
  ~ListenerHarness() { Stop(); }

  void Start() {
    thread_ = std::thread([this] {
      outcome_ = pipes::RunPipeListener(config_);
      ended_.Set();
    });
  }
  // Safety bound only: a listener that never gets ready fails the test instead of hanging it.
  bool WaitReady() {
    pollfd p[2] = {{ready_.Fd(), POLLIN, 0}, {ended_.Fd(), POLLIN, 0}};
    return poll(p, 2, 30000) > 0 && p[0].revents != 0;
  }
  // The next completed set, or nothing within the safety bound.
  std::optional<pipes::SessionPipes> NextSet() {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, std::chrono::seconds(30), [this] { return !sets_.empty(); })) {
      return std::nullopt;
    }
    pipes::SessionPipes set = std::move(sets_.front());
    sets_.pop_front();
    return set;
  }
  size_t QueuedSets() {
    std::lock_guard lock(mutex_);
    return sets_.size();
  }
  pipes::ListenerOutcome Stop() {
    if (thread_.joinable()) {
      stop_.Set();
      thread_.join();
    }
    return outcome_;
  }
  bool Ended() const { return ended_.IsSet(); }
  pipes::ListenerOutcome WaitEnded() {
    if (thread_.joinable()) thread_.join();
    return outcome_;
  }
  void FailSessionStarts() { start_result_.store(false); }
  pipes::InstanceCount& instances() { return *instances_; }

 private:
  platform::Event stop_, ready_, ended_;
  std::shared_ptr<pipes::InstanceCount> instances_ = std::make_shared<pipes::InstanceCount>();
  pipes::ListenerConfig config_;
  pipes::ListenerOutcome outcome_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<pipes::SessionPipes> sets_;
  std::atomic<bool> start_result_{true};
};

}  // namespace orvi::testing
