#pragma once
// Turning a port's mapping record into the ConnectRecord the network library connects with.
// Runs on the session thread; keeps nothing between calls.

#include <cstdint>
#include <span>
#include <string_view>

#include "contracts/connect_record.h"
#include "contracts/norvane.h"

namespace orvi::connect {

// "IP" 1, "IPX" 2, "ANY" 3, anything else 0.
int32_t NetworkKindOf(std::string_view network);

// Builds `record` (zeroed first) from the mapping record's first 250 bytes. 0 when the session
// may go on: a wildcard mapping (resolved later by the search), a direct mapping (resolved by
// the library), or a server found in the IP server list or by the library's name lookup. -1
// for an empty server name, an unknown server, or a non-wildcard mapping whose network is
// "ANY" or unknown.
//
// Elements longer than the classic slots reach the library through the record's extension: a
// port up to 65535 and line names of 16 characters. A port text that is no port number at all
// (a non-number, 0 or above 65535) and too long for the classic slot leaves the port empty, so
// the connect fails instead of reaching a cut-down port.
int ResolveMapping(std::span<const uint8_t> mapping_record, ConnectRecord& record,
                   Norvane& norvane);

// 1 when the server name, general line name or specific line name (elements 9 to 11, within
// the first 200 bytes) holds a '?', else -1.
int IsWildcardMapping(std::span<const uint8_t> mapping_record);

}  // namespace orvi::connect
