#pragma once
// A TCP listener on 127.0.0.1 with a port of the system's choice, for relay targets.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>

#include "platform/unique_fd.h"

namespace orvi::agsim::testing {

class NetListener {
 public:
  bool Listen() {
    fd_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (bind(fd_.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd_.Get(), 4) != 0 ||
        getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
      return false;
    port_ = ntohs(sa.sin_port);
    return true;
  }
  // Waits up to 5 s for a connection.
  platform::UniqueFd Accept() {
    pollfd p{fd_.Get(), POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return {};
    return platform::UniqueFd(accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
  }
  void Close() { fd_.Reset(); }
  uint16_t port() const { return port_; }

 private:
  platform::UniqueFd fd_;
  uint16_t port_ = 0;
};

}  // namespace orvi::agsim::testing
