#pragma once
// Adding the hand-configured IP servers to a wildcard search's server list.

#include "contracts/norvane_types.h"

namespace orvi::connect {

// Appends the entries of the IP server list, in store order, after the servers already in
// `servers`: the value name as the server name and the entry's protocol ("DADI", "VORI" or
// empty) as its type. Entries whose name exceeds 24 characters or whose data exceeds 50 bytes
// are passed over. The list holds 16 servers: once it is full the remaining entries are left
// out, so discovered servers keep their places. Nothing changes when the key cannot be opened.
void AppendConfiguredIpServers(ServerList& servers);

}  // namespace orvi::connect
