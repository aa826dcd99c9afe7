#pragma once
// The port key settings a session needs when its port is opened.

#include <cstdint>

namespace orvi::connect {

// Reads "ConnectTime" and "UseLineDefaults" of the port key whose "DosDevices" equals
// `port_name` exactly. Both outputs are 0 first and stay 0 when no key matches or the
// parameters key cannot be opened.
void ReadPortParameters(const char* port_name, uint32_t* connect_time,
                        uint32_t* use_line_defaults);

}  // namespace orvi::connect
