/*
 * Checks a COM-style port name and turns it into the port key name, which is also the serial
 * device map entry's name, by replacing the first three characters with the key prefix.
 */
#include "common/port_name.h"

#include <cstring>

namespace orvi::common {

bool IsValidPortName(const char* port_name) {
  if (port_name == nullptr) return false;
  // Scanning at most one character past the maximum is enough to detect an overlong name without
  // reading all of it.
  const size_t n = strnlen(port_name, kPortNameMaxChars + 1);
  if (n <= kPortNamePrefixChars || n > kPortNameMaxChars) return false;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(port_name[i]);
    // Besides backslashes, this rejects spaces, control characters, DEL and every byte above 0x7E.
    if (c <= ' ' || c >= 0x7F || c == '\\') return false;
  }
  return true;
}

int PortKeyName(const char* port_name, char (&out)[kPortKeyNameMaxChars + 1]) {
  out[0] = '\0';
  if (!IsValidPortName(port_name)) return -1;
  const char* rest = port_name + kPortNamePrefixChars;
  const size_t prefix = sizeof(kPortKeyPrefix) - 1;
  const size_t n = std::strlen(rest);  // bounded by IsValidPortName
  std::memcpy(out, kPortKeyPrefix, prefix);
  std::memcpy(out + prefix, rest, n);
  // At the maximum, "COM12345" gives 4 prefix characters plus 5 more, exactly filling
  // kPortKeyNameMaxChars + 1 bytes with the terminator.
  out[prefix + n] = '\0';
  return 0;
}

}  // namespace orvi::common
