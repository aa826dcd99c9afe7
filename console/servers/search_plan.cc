/*
 * Turns one discovery call's fixed-width name and type tables into strings, picks the protocol
 * text a login decision rests on, and words the duplicate-name message; none of these functions
 * keep state between calls.
 */
#include "console/servers/search_plan.h"

#include <algorithm>
#include <cstring>

namespace orvi::console {

std::vector<DiscoveredServer> ReadDiscovered(const char (*names)[kServerNameSize],
                                             const char (*types)[kServerTypeSize], int count) {
  std::vector<DiscoveredServer> servers;
  // The count comes from the library, so it is clamped to 0..kMaxServers before indexing: -3 reads
  // no rows and 40 reads only the first kMaxServers rows.
  const int n = std::clamp(count, 0, static_cast<int>(kMaxServers));
  for (int i = 0; i < n; ++i) {
    DiscoveredServer s;
    // strnlen stops at the slot's end, so a name with no terminator is cut at kServerNameSize
    // characters instead of running into the next row.
    s.name.assign(names[i], strnlen(names[i], kServerNameSize));
    // A null types table, as IPX discovery passes, leaves every type empty.
    if (types != nullptr) s.type.assign(types[i], strnlen(types[i], kServerTypeSize));
    servers.push_back(std::move(s));
  }
  return servers;
}

std::string ServerProtocolText(const std::string& name,
                               const std::vector<DiscoveredServer>& discovered_ip,
                               const std::string* configured) {
  for (const DiscoveredServer& s : discovered_ip) {
    if (s.name == name) return s.type;
  }
  return configured != nullptr ? *configured : std::string();
}

std::string DuplicateServerMessage(const std::string& name) {
  return "IP Server Name Query : Duplicate ServerName Entry for " + name +
         "\nThere is configured Server that has conflicted with a AutoDiscovery Server\n\t\t\t(or)"
         "\nTwo Servers on the local net exist with the same name";
}

}  // namespace orvi::console
