#pragma once
// SessionPipes: the four connected sockets of one port session, handed by the listener to a
// new session thread, which then owns them. Also holds the set's instance lease: the listener
// counts a set as alive until its SessionPipes is destroyed.

#include <atomic>
#include <memory>

#include "Service/pipes/pipe_set.h"
#include "platform/event.h"
#include "platform/unique_fd.h"

namespace orvi::pipes {

// Live sets, shared by the listener and the sessions. `released` is set whenever a set goes.
struct InstanceCount {
  std::atomic<int> live{0};
  platform::Event released;
};

// One live set; move-only; gives its place back when destroyed or Release()d.
class InstanceLease {
 public:
  InstanceLease() = default;
  explicit InstanceLease(std::shared_ptr<InstanceCount> count);
  InstanceLease(InstanceLease&&) noexcept = default;
  InstanceLease& operator=(InstanceLease&& other) noexcept;
  InstanceLease(const InstanceLease&) = delete;
  InstanceLease& operator=(const InstanceLease&) = delete;
  ~InstanceLease() { Release(); }

  void Release();
  bool Held() const { return count_ != nullptr; }

 private:
  std::shared_ptr<InstanceCount> count_;
};

struct SessionPipes {
  platform::UniqueFd control_read;
  platform::UniqueFd control_write;
  platform::UniqueFd data_read;
  platform::UniqueFd data_write;
  InstanceLease lease;

  platform::UniqueFd& operator[](size_t index);
};

}  // namespace orvi::pipes
