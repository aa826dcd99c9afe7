#pragma once
// The port key settings a session needs when its port is opened. Read by the service's open
// procedure and by the driver (which bounds an application's open by them).

#include <cstdint>

namespace orvi::connect {

// The wait before every Telnet or Raw connect, unless the port key's "OpenWait" (REG_DWORD,
// milliseconds) says otherwise; larger values are taken as the largest.
inline constexpr uint32_t kDefaultOpenWaitMs = 2000;
inline constexpr uint32_t kMaxOpenWaitMs = 10000;
inline constexpr char kOpenWaitValueName[] = "OpenWait";

// Reads "ConnectTime" and "UseLineDefaults" of the port key whose "DosDevices" equals
// `port_name` exactly. Both outputs are 0 first and stay 0 when no key matches or the
// parameters key cannot be opened.
void ReadPortParameters(const char* port_name, uint32_t* connect_time,
                        uint32_t* use_line_defaults);

// Reads the same key's "OpenWait": kDefaultOpenWaitMs when the key or the value is missing
// or is not a DWORD, at most kMaxOpenWaitMs.
void ReadPortOpenWait(const char* port_name, uint32_t* open_wait_ms);

}  // namespace orvi::connect
