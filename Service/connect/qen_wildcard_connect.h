#pragma once
// The QEN wildcard connect: searches servers and their lines for the first free line a
// wildcard mapping accepts, logs in to its server and opens it.
//
// Thread: the session's own; it blocks for as long as the library's discovery, listing, login
// and open calls take.

#include <cstdint>
#include <span>

#include "contracts/connect_record.h"
#include "contracts/norvane.h"

namespace orvi::connect {

// Searches with the mapping record's first 200 bytes: IP servers (discovered, then configured)
// for network "IP", IPX servers for "IPX", IP before IPX for "ANY". Each candidate line fills
// `record` (network kind, address, line names, server name, login strings) before its server
// is checked and the line opened; `line_number` and `modem_control` come from the open.
//
// Returns the first QEN open result that is not 0 (a handle, or a failure the library
// reports), or -1: a direct mapping, no line opened, or a server check that was refused (which
// ends the whole search). Busy lines are never opened; servers whose line list reports "VORI"
// are passed over.
int QenWildcardConnect(std::span<const uint8_t> mapping_record, uint8_t* line_number,
                       uint8_t* modem_control, ConnectRecord& record, Norvane& norvane);

}  // namespace orvi::connect
