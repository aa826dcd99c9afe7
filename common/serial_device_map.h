#pragma once
// The platform's serial device map ("HARDWARE\DEVICEMAP\SERIALCOMM"): value name -> COM name.
// This system's entries are written by the port driver and have "ORVI" in their value name; the
// console reads every entry to know which COM names are taken and deletes this system's entries
// when it deletes ports.

#include <functional>

#include "platform/registry/registry.h"

namespace orvi::common {

// Calls visit(value name, COM name) for every entry whose name fits 30 characters and whose data
// fits 20 bytes, in store order, until it returns false. Returns the number visited, or -1 when
// the key cannot be opened; *open_result (when given) tells a missing key (ERROR_FILE_NOT_FOUND:
// the driver has not run yet) from a store that cannot be read.
int EnumSerialCommEntries(const std::function<bool(const char* name, const char* com_name)>& visit,
                          reg::Result* open_result = nullptr);

// For the driver: adds (or rewrites) the entry of a port, named "ORVI" + the port name without
// its first three characters, data the port name (REG_SZ, NUL counted). Creates the key when the
// machine has none. ERROR_INVALID_PARAMETER for an invalid port name.
reg::Result AddSerialCommEntry(const char* port_name);

// Deletes the first entry whose data equals port_name exactly. 0 when one was deleted, else -1.
int DeleteSerialCommEntryFor(const char* port_name);

// Deletes every entry whose value name contains "ORVI" (case matters); entries of physical ports
// stay. Returns the number deleted, or -1 when the key cannot be opened.
int DeleteOwnSerialCommEntries();

}  // namespace orvi::common
