#pragma once
// The pure steps of a search: what discovery reported, read within the library's fields, and the
// protocol text each server's login decision rests on.

#include <string>
#include <vector>

#include "contracts/norvane_types.h"

namespace orvi::console {

struct DiscoveredServer {
  std::string name;
  std::string type;  // "DADI", "VORI" or empty; always empty for IPX servers
};

// The servers of one discovery call. A count below 0 reads as none and one above the table's 16
// slots as 16; a name or type that fills its slot to the end is cut at the slot.
std::vector<DiscoveredServer> ReadDiscovered(const char (*names)[kServerNameSize],
                                             const char (*types)[kServerTypeSize], int count);

// The protocol text of a server about to get a login job: the type of the first discovered IP
// server of exactly that name, otherwise the configured entry's protocol (`configured`, null when
// the server has no entry), otherwise empty.
std::string ServerProtocolText(const std::string& name,
                               const std::vector<DiscoveredServer>& discovered_ip,
                               const std::string* configured);

// The duplicate-name message for a discovered IP server.
std::string DuplicateServerMessage(const std::string& name);

}  // namespace orvi::console
