#pragma once
// One pass of the daemon's loop: descriptors with the events wanted and what to do when they
// are ready. Rebuilt every pass, so an object that went away leaves nothing behind.
//
// Used by the daemon's single thread only.

#include <poll.h>

#include <functional>
#include <vector>

namespace orvi::agsim {

class PollSet {
 public:
  using Handler = std::function<void(short revents)>;

  void Add(int fd, short events, Handler handler);
  // poll(2) for at most timeout_ms (-1: no limit), then runs the handlers of the ready
  // descriptors in the order they were added. Returns poll's result.
  int Wait(int timeout_ms);
  size_t size() const { return fds_.size(); }

 private:
  std::vector<pollfd> fds_;
  std::vector<Handler> handlers_;
};

}  // namespace orvi::agsim
