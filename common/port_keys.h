#pragma once
// Port keys: one subkey of the driver's parameters key per virtual port, holding "DosDevices"
// (the port name, REG_SZ with its NUL counted), "UseLineDefaults" and "ConnectTime" (REG_DWORD).
// A port's key is found by its "DosDevices" value, never by parsing the key's own name.

#include <functional>

#include "common/port_name.h"
#include "platform/registry/registry.h"

namespace orvi::common {

// Creates (or opens) the port's key with a null DACL, inheritable, and writes DosDevices,
// UseLineDefaults and ConnectTime in this order; stops at the first failure, leaving the later
// values unwritten. ERROR_INVALID_PARAMETER for an invalid port name.
reg::Result CreatePortKey(const char* port_name, reg::Dword use_line_defaults,
                          reg::Dword connect_time);

// How a program enumerates port keys: subkey-name buffer in characters (terminator included)
// and "DosDevices" buffer in bytes. A key whose name or DosDevices does not fit is passed over.
struct PortKeySizes {
  reg::Dword name_buffer_chars;
  reg::Dword dos_devices_bytes;
};
inline constexpr PortKeySizes kServicePortKeys{kServicePortKeyNameBufferChars,
                                               kServiceDosDevicesBytes};
inline constexpr PortKeySizes kConsolePortKeys{kConsolePortKeyNameBufferChars,
                                               kConsoleDosDevicesBytes};

// Finds the first port key whose DosDevices equals port_name exactly and reads its
// UseLineDefaults and ConnectTime (4 bytes each; a value that cannot be read counts as 0).
// Both outputs are 0 first. 0 when a key matched, -1 otherwise.
int LookupPortKey(const char* port_name, reg::Dword* connect_time, reg::Dword* use_line_defaults,
                  PortKeySizes sizes = kServicePortKeys);

// Calls visit(key name, DosDevices text) for each port key in store order until it returns false.
// Returns the number visited, or -1 when the parameters key cannot be opened; *open_result (when
// given) tells a missing key (ERROR_FILE_NOT_FOUND: no port exists yet) from a store that cannot
// be read.
int EnumPortKeys(PortKeySizes sizes,
                 const std::function<bool(const char* key_name, const char* dos_devices)>& visit,
                 reg::Result* open_result = nullptr);

// Deletes the last port key (in store order) whose DosDevices equals port_name exactly, read with
// the console's sizes. 1 when one was deleted, 0 when none matched (or the parameters key cannot
// be opened), -1 when one matched but could not be deleted.
int DeletePortKey(const char* port_name);

}  // namespace orvi::common
