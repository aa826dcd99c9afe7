/*
 * Keeps descriptors and handlers in two vectors filled in step, so Wait runs handlers_[i] for
 * fds_[i].
 */
#include "agsim/poll_set.h"

#include <cerrno>

namespace orvi::agsim {

void PollSet::Add(int fd, short events, Handler handler) {
  // A negative descriptor is dropped with its handler, keeping both vectors aligned.
  if (fd < 0) return;
  fds_.push_back(pollfd{fd, events, 0});
  handlers_.push_back(std::move(handler));
}

int PollSet::Wait(int timeout_ms) {
  int r = poll(fds_.data(), fds_.size(), timeout_ms);
  // An interrupted poll is reported as 0, like a timeout.
  if (r <= 0) return r < 0 && errno == EINTR ? 0 : r;
  for (size_t i = 0; i < fds_.size(); ++i) {
    if (fds_[i].revents != 0) handlers_[i](fds_[i].revents);
  }
  return r;
}

}  // namespace orvi::agsim
