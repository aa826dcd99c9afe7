/*
 * Live socket sets are counted through leases that raise a shared counter and, on release, lower
 * it and signal `released`.
 */
#include "Service/pipes/session_pipes.h"

#include <utility>

namespace orvi::pipes {

InstanceLease::InstanceLease(std::shared_ptr<InstanceCount> count) : count_(std::move(count)) {
  if (count_) count_->live.fetch_add(1);
}

InstanceLease& InstanceLease::operator=(InstanceLease&& other) noexcept {
  if (this != &other) {
    // This lease's own place is given back before it takes over the other's.
    Release();
    count_ = std::move(other.count_);
  }
  return *this;
}

void InstanceLease::Release() {
  if (!count_) return;
  count_->live.fetch_sub(1);
  count_->released.Set();
  count_.reset();
}

platform::UniqueFd& SessionPipes::operator[](size_t index) {
  switch (index) {
    case kControlRead: return control_read;
    case kControlWrite: return control_write;
    case kDataRead: return data_read;
    // Any index from 3 up, kPipeCount included, yields data_write.
    default: return data_write;
  }
}

}  // namespace orvi::pipes
