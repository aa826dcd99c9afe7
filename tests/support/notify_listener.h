#pragma once
// The service manager's end of NOTIFY_SOCKET: a datagram socket bound at a path, or at an
// abstract name written "@name", from which a test reads what a child reported.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/unique_fd.h"

namespace orvi::testing {

class NotifyListener {
 public:
  // Not Valid() when the name does not fit a socket address or cannot be bound; a truncated
  // path would leave the child reporting to a socket nobody reads.
  explicit NotifyListener(std::string name) : path_(std::move(name)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path_.empty() || path_.size() >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, path_.data(), path_.size());
    if (path_[0] == '@') addr.sun_path[0] = '\0';
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path_.size());
    fd_.Reset(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (bind(fd_.Get(), reinterpret_cast<sockaddr*>(&addr), length) != 0) fd_.Reset();
  }

  // What goes into NOTIFY_SOCKET.
  const std::string& path() const { return path_; }
  bool Valid() const { return fd_.Valid(); }

  // Reads datagrams until one contains `word`; those before it are passed over. False when
  // none came within the safety bound.
  bool WaitFor(const std::string& word, int safety_ms = 30000) {
    const auto end = Clock::now() + std::chrono::milliseconds(safety_ms);
    std::string message;
    while (Receive(end, message)) {
      if (message.find(word) != std::string::npos) return true;
    }
    return false;
  }

  // The next datagram, or "<nothing>" when none came within the safety bound.
  std::string Next(int safety_ms = 30000) {
    std::string message;
    return Receive(Clock::now() + std::chrono::milliseconds(safety_ms), message) ? message
                                                                                : "<nothing>";
  }

 private:
  using Clock = std::chrono::steady_clock;

  bool Receive(Clock::time_point end, std::string& message) {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
      if (!fd_ || left <= 0) return false;
      pollfd p{fd_.Get(), POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buffer[1024];
      const ssize_t n = recv(fd_.Get(), buffer, sizeof buffer, 0);
      if (n >= 0) {
        message.assign(buffer, static_cast<size_t>(n));
        return true;
      }
    }
  }

  std::string path_;
  platform::UniqueFd fd_;
};

}  // namespace orvi::testing
