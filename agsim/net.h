#pragma once
// IPv4 socket helpers for the daemon: listeners, address text, the loopback rule.

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "platform/unique_fd.h"

namespace orvi::agsim {

// A non-blocking TCP socket (listening if `listen`) or UDP socket bound to address:port with
// SO_REUSEADDR; port 0 lets the system choose. Invalid with `error` filled on failure.
platform::UniqueFd BindTcp(const std::string& address, uint16_t port, bool listen, std::string* error);
platform::UniqueFd BindUdp(const std::string& address, uint16_t port, std::string* error);
// The port a socket is bound to; 0 on failure.
uint16_t BoundPort(int fd);
// accept4, non-blocking and close-on-exec; invalid when nothing is waiting.
platform::UniqueFd AcceptClient(int listener);

// True when the peer of a connected TCP socket has shut its side down or reset, whether or not
// bytes it sent before are still unread. Does not wait.
bool PeerGone(int fd);

bool IsLoopback(const std::string& address);
std::string AddressText(const sockaddr_in& sa);

}  // namespace orvi::agsim
