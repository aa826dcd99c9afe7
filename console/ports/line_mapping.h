#pragma once
// Mapping a server's line, as the line list shows it, to a port: the record that
// WriteLineMapping stores (the line's names, the server's saved login) and the protocol the
// "Map To Port" dialog offers for the line.

#include <string>

#include "common/login_entry.h"
#include "common/mapping_record.h"
#include "platform/registry/registry.h"

namespace orvi::console {

// Server kinds as the tree has them.
inline constexpr int kLineNetworkIp = 1;
inline constexpr int kLineNetworkIpx = 2;
inline constexpr int kLineNetworkAny = 3;

// A line row of the list and the server the tree has selected.
struct LineToMap {
  int network = kLineNetworkIp;  // 1 IP, 2 IPX, 3 both
  std::string server_name;
  std::string specific_name;   // column 0
  std::string general_name;    // column 1
  std::string authentication;  // column 3: "Enable", "Disable", or empty (DADI servers)
};

inline constexpr char kAuthenticationEnabled[] = "Enable";

// The record: network text, protocol, port number, authentication flag ("0" for "Enable"), the
// saved login's four texts (an empty one as sixteen '?'), map kind ("0" when the line has an
// authentication text, else "1"), server, general name, specific name.
common::MappingRecord BuildLineMapping(const std::string& port_number, const std::string& protocol,
                                       const LineToMap& line, const common::LoginEntry& login);

// Reads the server's saved login (else the default login) and writes the record under the port
// name, replacing an earlier one. The store's result: anything but ERROR_SUCCESS means nothing
// was stored (the product key is missing, or the store cannot be written).
reg::Result WriteLineMapping(const std::string& port_name, const std::string& protocol,
                             const std::string& port_number, const LineToMap& line);

// The protocol "Map To Port" starts with. Lines that show an authentication state (servers that
// are not DADI) are Telnet lines, QEN disabled; so are lines mapped with kind '0'. IPX servers'
// lines are QEN lines whatever their authentication text (a stream needs IP).
struct MapProtocolStart {
  bool qen_enabled = true;
  enum class Radio { kRaw, kQen, kTelnet } selected = Radio::kQen;
  bool port_field_enabled = false;
};
MapProtocolStart MapToPortProtocolStart(const LineToMap& line, char kind);

inline constexpr char kMapPortRangeText[] = "Enter Value between 0 and 65535";
inline constexpr char kLineMappingNotStoredText[] = "Could not map port \nReason :Registry Error";

}  // namespace orvi::console
