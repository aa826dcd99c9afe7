#pragma once
// A manual-reset event on an eventfd: Set() wakes every waiter and stays set until Reset().
// Its descriptor can sit in a poll() set beside sockets. Safe from any thread.

#include "platform/unique_fd.h"

namespace orvi::platform {

class Event {
 public:
  Event();
  bool Valid() const { return fd_.Valid(); }
  void Set();
  void Reset();
  bool IsSet() const;
  // Waits until set or until timeout_ms passes (-1: no limit). True when set.
  bool Wait(int timeout_ms) const;
  // Readable while the event is set.
  int Fd() const { return fd_.Get(); }

 private:
  UniqueFd fd_;
};

}  // namespace orvi::platform
