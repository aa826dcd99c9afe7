/*
 * Caches the resolved addresses of names found by the last discovery, per protocol; Reset, which
 * Run calls at each search, empties both the name sets and the results.
 */
#include "console/servers/search_address_cache.h"

namespace orvi::console {

void SearchAddressCache::Reset() {
  ip_names_.clear();
  ipx_names_.clear();
  ip_resolved_.clear();
  ipx_resolved_.clear();
}

std::optional<uint32_t> SearchAddressCache::IpAddress(Norvane& net, const std::string& name) {
  // A name not discovered gets nullopt and is not cached. A failed resolve is cached as nullopt
  // too, so the library is asked once per name until the next Reset.
  if (!DiscoveredIp(name)) return std::nullopt;
  auto it = ip_resolved_.find(name);
  if (it != ip_resolved_.end()) return it->second;
  uint32_t address = 0;
  std::optional<uint32_t> result;
  if (net.ResolveIpServerName(name.c_str(), &address) == 0) result = address;
  ip_resolved_[name] = result;
  return result;
}

std::optional<SearchAddressCache::IpxAddress> SearchAddressCache::IpxAddressOf(
    Norvane& net, const std::string& name) {
  if (!DiscoveredIpx(name)) return std::nullopt;
  auto it = ipx_resolved_.find(name);
  if (it != ipx_resolved_.end()) return it->second;
  IpxAddress address;
  std::optional<IpxAddress> result;
  if (net.ResolveIpxServerName(name.c_str(), address.network, address.node) == 0) {
    result = address;
  }
  ipx_resolved_[name] = result;
  return result;
}

}  // namespace orvi::console
