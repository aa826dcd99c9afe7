#pragma once
// What the library knows about servers: discovery over UDP to the configured targets, and a
// cache of the answers (name, type, IP endpoint, IPX address) that later calls look servers up
// in. Safe from any thread: each discovery uses its own socket; the cache has a lock.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "norvane/config.h"

namespace orvi::norvane {

struct ServerInfo {
  std::string name;
  std::string type;     // "DADI", "VORI" or empty
  uint8_t kinds = 0;    // wire::kKindIp, wire::kKindIpx
  Endpoint endpoint;    // where server requests and QEN lines go
  std::array<uint8_t, 4> ipx_network{};
  std::array<uint8_t, 6> ipx_node{};
};

class ServerDirectory {
 public:
  explicit ServerDirectory(const NorvaneConfig& config) : config_(config) {}

  // Asks every target and collects the replies of the servers offering any of `kinds` (and
  // named `name` when it is not empty) for the discovery window; with first_only it stops at
  // the first reply. Each server once, in the order the replies came.
  std::vector<ServerInfo> Discover(uint8_t kinds, const std::string& name, bool first_only);
  // Asks one endpoint only.
  std::vector<ServerInfo> DiscoverAt(const Endpoint& target, uint8_t kinds);

  // Cached answer, else a discovery by name.
  std::optional<ServerInfo> FindByName(const std::string& name, uint8_t kinds);
  // Cached answer, else a full discovery of IPX servers.
  std::optional<ServerInfo> FindByIpx(const std::array<uint8_t, 4>& network,
                                      const std::array<uint8_t, 6>& node);
  // The cached server of that name (when given) at that address; no network traffic.
  std::optional<ServerInfo> CachedAt(uint32_t ip_net, const std::string& name);
  // Drops a cached server whose endpoint no longer answers.
  void Forget(const std::string& name);

 private:
  std::vector<ServerInfo> Ask(const std::vector<Endpoint>& targets, uint8_t kinds,
                              const std::string& name, bool first_only);
  void Remember(const std::vector<ServerInfo>& servers);

  const NorvaneConfig config_;
  std::mutex mutex_;
  std::vector<ServerInfo> cache_;  // guarded by mutex_
};

}  // namespace orvi::norvane
