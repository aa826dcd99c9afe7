/*
 * Appends the configured IP server entries to a server list through an enumeration callback. The
 * count is first clamped into 0..kMaxServers, so every index the callback writes stays within the
 * arrays.
 */
#include "Service/connect/configured_servers.h"

#include <algorithm>

#include "common/ip_server_list.h"

namespace orvi::connect {

void AppendConfiguredIpServers(ServerList& servers) {
  const int capacity = static_cast<int>(kMaxServers);
  if (servers.count < 0 || servers.count > capacity) {
    servers.count = std::clamp(servers.count, 0, capacity);
  }
  common::EnumIpServerEntries(common::kServiceIpServerList,
                              [&](const common::IpServerEntry& entry) {
                                // Returning false stops the enumeration once all kMaxServers
                                // places are taken.
                                if (servers.count >= capacity) return false;
                                CopyToSlot(servers.names[servers.count], SlotText(entry.name));
                                CopyToSlot(servers.types[servers.count],
                                           SlotText(entry.text.protocol));
                                ++servers.count;
                                return true;
                              });
}

}  // namespace orvi::connect
