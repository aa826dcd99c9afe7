/*
 * Builds the daemon's IPv4 sockets, all non-blocking and close-on-exec. BindTcp and BindUdp share
 * one routine that parses the address, binds, and listens only for TCP listeners; each failure
 * leaves text with the errno reason in `error` and returns an invalid descriptor.
 */
#include "agsim/net.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace orvi::agsim {
namespace {

// Only numeric dotted IPv4 text is accepted; host names fail inet_pton.
platform::UniqueFd Bind(int type, const std::string& address, uint16_t port, bool listening, std::string* error) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
    *error = "not an IPv4 address: " + address;
    return {};
  }
  platform::UniqueFd fd(socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) {
    *error = std::string("socket: ") + std::strerror(errno);
    return {};
  }
  int one = 1;
  // Its result is not checked; a bind that then fails still reports its own error.
  setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    *error = "bind " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    return {};
  }
  // Backlog of 16 pending connections.
  if (listening && listen(fd.Get(), 16) != 0) {
    *error = std::string("listen: ") + std::strerror(errno);
    return {};
  }
  return fd;
}

}  // namespace

platform::UniqueFd BindTcp(const std::string& address, uint16_t port, bool listen, std::string* error) {
  return Bind(SOCK_STREAM, address, port, listen, error);
}

platform::UniqueFd BindUdp(const std::string& address, uint16_t port, std::string* error) {
  return Bind(SOCK_DGRAM, address, port, false, error);
}

uint16_t BoundPort(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

// Retries only on EINTR; any other failure, such as nothing waiting, gives an invalid descriptor.
platform::UniqueFd AcceptClient(int listener) {
  int fd;
  do {
    fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    int one = 1;
    // Nagle is off so small replies leave at once instead of waiting to be coalesced.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return platform::UniqueFd(fd);
}

// A negative descriptor counts as gone. A failed poll, or one with nothing to report, counts as
// still there.
bool PeerGone(int fd) {
  if (fd < 0) return true;
  // POLLRDHUP reports the peer's shutdown even while its earlier bytes are unread; POLLHUP and
  // POLLERR are reported without being asked for.
  pollfd p{fd, POLLRDHUP, 0};
  int r;
  do {
    r = poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool IsLoopback(const std::string& address) {
  in_addr a{};
  if (inet_pton(AF_INET, address.c_str(), &a) != 1) return false;
  return (ntohl(a.s_addr) >> 24) == 127;
}

std::string AddressText(const sockaddr_in& sa) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(sa.sin_port));
}

}  // namespace orvi::agsim
