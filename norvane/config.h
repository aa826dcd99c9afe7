#pragma once
// Where the library looks for servers and how long it waits. Read once, when the library is
// created; see README.md for the environment variables.

#include <cstdint>
#include <string_view>
#include <vector>

namespace orvi::norvane {

inline constexpr uint16_t kDefaultServerPort = 599;     // TCP: server requests and QEN lines
inline constexpr uint16_t kDefaultDiscoveryPort = 599;  // UDP

// An IPv4 endpoint; the address in network byte order.
struct Endpoint {
  uint32_t ip_net = 0;
  uint16_t port = 0;

  bool operator==(const Endpoint&) const = default;
};

struct NorvaneConfig {
  std::vector<Endpoint> targets;  // discovery targets
  int discovery_ms = 500;         // how long discovery collects replies
  int connect_ms = 3000;          // bound on every TCP connect
  int reply_ms = 3000;            // bound on waiting for a server's reply
  uint16_t server_port = kDefaultServerPort;
};

// "a.b.c.d:port,a.b.c.d,..." (IPv4 literals; no port means the discovery port). Entries that do
// not parse are left out; the result is the number of entries that did not parse.
int ParseTargets(std::string_view text, std::vector<Endpoint>* out);

// Defaults, overridden by ORVI_NORVANE_TARGETS, ORVI_NORVANE_DISCOVERY_MS,
// ORVI_NORVANE_CONNECT_MS, ORVI_NORVANE_REPLY_MS and ORVI_NORVANE_SERVER_PORT. Without
// ORVI_NORVANE_TARGETS the only target is 127.0.0.1 on the discovery port.
NorvaneConfig ConfigFromEnvironment();

}  // namespace orvi::norvane
