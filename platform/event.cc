#include "platform/event.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <cstdint>

namespace orvi::platform {

Event::Event() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void Event::Set() {
  // Reset() drains the whole counter, so a Set() racing another is harmless.
  if (IsSet()) return;
  uint64_t one = 1;
  (void)!write(fd_.Get(), &one, sizeof one);
}

void Event::Reset() {
  uint64_t value = 0;
  (void)!read(fd_.Get(), &value, sizeof value);
}

bool Event::IsSet() const { return Wait(0); }

bool Event::Wait(int timeout_ms) const {
  pollfd p{fd_.Get(), POLLIN, 0};
  for (;;) {
    int n = poll(&p, 1, timeout_ms);
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace orvi::platform
