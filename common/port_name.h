#pragma once
// A port is named by its COM name ("COM5"), as the port key's "DosDevices" holds it; names are
// compared exactly. Its key under the driver's parameters is "ORVI" + the name without its first
// three characters (COM5 -> ORVI5, COM12 -> ORVI12).

#include <cstddef>

#include "common/registry_paths.h"

namespace orvi::common {

inline constexpr size_t kPortKeyNameMaxChars =
    sizeof(kPortKeyPrefix) - 1 + kPortNameMaxChars - kPortNamePrefixChars;

// 4 to kPortNameMaxChars printable characters, none of them a backslash (which would nest keys).
bool IsValidPortName(const char* port_name);

// The port key's name into out (kPortKeyNameMaxChars + 1 bytes). -1 for an invalid port name.
int PortKeyName(const char* port_name, char (&out)[kPortKeyNameMaxChars + 1]);

}  // namespace orvi::common
