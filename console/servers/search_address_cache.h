#pragma once
// Addresses of the servers the last discovery reported, resolved at most once per search. Only
// names that discovery reported are ever resolved: a tooltip or a Properties dialog never sends a
// made-up or configured-but-unreachable name to the library's resolution, which would fall back to
// the system's resolver and hold the window until it answered. UI thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "contracts/norvane.h"

namespace orvi::console {

class SearchAddressCache {
 public:
  // A new search: forget everything.
  void Reset();
  void AddDiscoveredIp(const std::string& name) { ip_names_.insert(name); }
  void AddDiscoveredIpx(const std::string& name) { ipx_names_.insert(name); }
  bool DiscoveredIp(const std::string& name) const { return ip_names_.count(name) != 0; }
  bool DiscoveredIpx(const std::string& name) const { return ipx_names_.count(name) != 0; }

  // The address of a discovered IP server (network order); nullopt when discovery did not report
  // the name or the library cannot resolve it.
  std::optional<uint32_t> IpAddress(Norvane& net, const std::string& name);

  struct IpxAddress {
    uint8_t network[kIpxNetworkSize] = {};
    uint8_t node[kIpxNodeSize] = {};
  };
  std::optional<IpxAddress> IpxAddressOf(Norvane& net, const std::string& name);

 private:
  std::set<std::string> ip_names_;
  std::set<std::string> ipx_names_;
  std::map<std::string, std::optional<uint32_t>> ip_resolved_;
  std::map<std::string, std::optional<IpxAddress>> ipx_resolved_;
};

}  // namespace orvi::console
