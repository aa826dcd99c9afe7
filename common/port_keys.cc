/*
 * Finds, reads, creates and deletes the per-port subkeys of the driver's parameters key.
 * WalkPortKeys is the single enumeration loop. It opens each subkey read-only, reads its
 * DosDevices within the caller's byte limit, and hands the name, text and open key to a callback
 * that returns false to stop. LookupPortKey, EnumPortKeys and DeletePortKey differ only in the
 * callback and in the sizes they enumerate with, so a key that fits the console's sizes can be
 * invisible with the service's. CreatePortKey instead builds the key path from the port name
 * through PortKeyName.
 */
#include "common/port_keys.h"

#include <cstring>
#include <string>

#include "common/value_reader.h"

namespace orvi::common {
namespace {

// Stack buffers are sized for the console's limits, the larger of the two size sets. WalkPortKeys
// refuses any request above them.
inline constexpr reg::Dword kLargestNameBuffer = kConsolePortKeyNameBufferChars;
inline constexpr reg::Dword kLargestDosDevices = kConsoleDosDevicesBytes;

reg::Result OpenParameters(reg::Dword sam, reg::Key& key) {
  return reg::RegOpenKeyEx(reg::Key::LocalMachine(), kPortParametersKeyPath, sam, key);
}

// DosDevices into text (cut at the returned length); false when it cannot be read with
// `bytes`.
bool ReadDosDevices(const reg::Key& port_key, reg::Dword bytes,
                    char (&text)[kLargestDosDevices + 1]) {
  uint8_t data[kLargestDosDevices];
  reg::Dword length = 0;
  if (ReadRawValue(port_key, kDosDevicesValueName, data, bytes, &length) != 0) return false;
  // The text stops at the first NUL within the read length, so the counted terminator is dropped.
  // A value without a NUL is taken whole, and the extra byte of text leaves room for the
  // terminator.
  const size_t n = strnlen(reinterpret_cast<const char*>(data), length);
  std::memcpy(text, data, n);
  text[n] = '\0';
  return true;
}

reg::Dword ReadDword(const reg::Key& key, const char* name) {
  uint8_t data[sizeof(reg::Dword)] = {};
  reg::Dword length = 0;
  // A missing value, a read failure or any length other than exactly 4 bytes reads as 0, the same
  // as a stored zero.
  if (ReadRawValue(key, name, data, sizeof data, &length) != 0 || length != sizeof data) return 0;
  // Assembled little-endian, byte by byte: the bytes 01 02 00 00 give 1 | 2<<8 = 513.
  return static_cast<reg::Dword>(data[0]) | static_cast<reg::Dword>(data[1]) << 8 |
         static_cast<reg::Dword>(data[2]) << 16 | static_cast<reg::Dword>(data[3]) << 24;
}

reg::Result SetDword(const reg::Key& key, const char* name, reg::Dword value) {
  // Stored in the same byte order that ReadDword assembles, so SetDword followed by ReadDword
  // gives the value back.
  const uint8_t data[] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return reg::RegSetValueEx(key, name, reg::REG_DWORD, data, sizeof data);
}

// Walks the port keys of an open parameters key; visit gets the open subkey too.
int WalkPortKeys(
    const reg::Key& parameters, PortKeySizes sizes,
    const std::function<bool(const char*, const char*, const reg::Key&)>& visit) {
  // Guards the fixed buffers below: a name or DosDevices limit above the console's would let the
  // enumeration write past them.
  if (sizes.name_buffer_chars > kLargestNameBuffer || sizes.dos_devices_bytes > kLargestDosDevices) {
    return -1;
  }
  int visited = 0;
  for (reg::Dword index = 0;; ++index) {
    char name[kLargestNameBuffer] = {};
    reg::Dword name_size = sizes.name_buffer_chars;
    const reg::Result r = reg::RegEnumKeyEx(parameters, index, name, &name_size);
    // A subkey name longer than the caller's buffer is passed over. The index still advances,
    // because nothing was deleted.
    if (r == reg::ERROR_MORE_DATA) continue;
    if (r != reg::ERROR_SUCCESS) break;
    reg::Key port_key;
    if (reg::RegOpenKeyEx(parameters, name, reg::KEY_READ, port_key) != reg::ERROR_SUCCESS) {
      // Subkeys that cannot be opened, or whose DosDevices is missing or too long, are skipped and
      // not counted.
      continue;
    }
    char dos_devices[kLargestDosDevices + 1];
    if (!ReadDosDevices(port_key, sizes.dos_devices_bytes, dos_devices)) continue;
    ++visited;
    // visited also counts the key at which the callback stopped.
    if (!visit(name, dos_devices, port_key)) break;
  }
  return visited;
}

}  // namespace

reg::Result CreatePortKey(const char* port_name, reg::Dword use_line_defaults,
                          reg::Dword connect_time) {
  char key_name[kPortKeyNameMaxChars + 1];
  // Validating first rejects null, too short and too long names, and backslashes, before any key
  // is created.
  if (PortKeyName(port_name, key_name) != 0) return reg::ERROR_INVALID_PARAMETER;
  const std::string path = std::string(kPortParametersKeyPath) + "\\" + key_name;
  reg::SecurityAttributes security;
  security.dacl_present = true;
  security.null_dacl = true;
  security.inherit_handle = true;
  reg::Key port_key;
  reg::Dword disposition = 0;
  reg::Result r = reg::RegCreateKeyEx(reg::Key::LocalMachine(), path.c_str(), "",
                                      reg::REG_OPTION_NON_VOLATILE, reg::KEY_ALL_ACCESS, &security,
                                      port_key, &disposition);
  if (r != reg::ERROR_SUCCESS) return r;
  r = reg::RegSetValueEx(port_key, kDosDevicesValueName, reg::REG_SZ,
                         reinterpret_cast<const uint8_t*>(port_name),
                         static_cast<reg::Dword>(std::strlen(port_name) + 1));
  if (r != reg::ERROR_SUCCESS) return r;
  r = SetDword(port_key, kUseLineDefaultsValueName, use_line_defaults);
  if (r != reg::ERROR_SUCCESS) return r;
  return SetDword(port_key, kConnectTimeValueName, connect_time);
}

int LookupPortKey(const char* port_name, reg::Dword* connect_time, reg::Dword* use_line_defaults,
                  PortKeySizes sizes) {
  *connect_time = 0;
  *use_line_defaults = 0;
  if (port_name == nullptr) return -1;
  reg::Key parameters;
  if (OpenParameters(reg::KEY_READ, parameters) != reg::ERROR_SUCCESS) return -1;
  bool found = false;
  WalkPortKeys(parameters, sizes,
               [&](const char*, const char* dos_devices, const reg::Key& port_key) {
                 // Returning false after the first match ends the walk, so the first key in store
                 // order wins.
                 if (std::strcmp(dos_devices, port_name) != 0) return true;
                 *use_line_defaults = ReadDword(port_key, kUseLineDefaultsValueName);
                 *connect_time = ReadDword(port_key, kConnectTimeValueName);
                 found = true;
                 return false;
               });
  // The walk's count is ignored. An unopenable parameters key and a walk without a match both give
  // -1.
  return found ? 0 : -1;
}

int EnumPortKeys(PortKeySizes sizes,
                 const std::function<bool(const char* key_name, const char* dos_devices)>& visit,
                 reg::Result* open_result) {
  reg::Key parameters;
  const reg::Result opened = OpenParameters(reg::KEY_READ, parameters);
  if (open_result != nullptr) *open_result = opened;
  if (opened != reg::ERROR_SUCCESS) return -1;
  return WalkPortKeys(parameters, sizes,
                      [&](const char* key_name, const char* dos_devices, const reg::Key&) {
                        return visit(key_name, dos_devices);
                      });
}

int DeletePortKey(const char* port_name) {
  if (port_name == nullptr) return 0;
  reg::Key parameters;
  if (OpenParameters(reg::KEY_ALL_ACCESS, parameters) != reg::ERROR_SUCCESS) return 0;
  std::string match;
  // Uses the console's sizes whichever program calls it, so key names up to 29 characters and
  // DosDevices up to 20 bytes are seen.
  WalkPortKeys(parameters, kConsolePortKeys,
               [&](const char* key_name, const char* dos_devices, const reg::Key&) {
                 // The callback never stops the walk, so each later match overwrites match, and
                 // the last one in store order is the one deleted.
                 if (std::strcmp(dos_devices, port_name) == 0) match = key_name;
                 return true;
               });
  if (match.empty()) return 0;
  // The deletion happens only after the walk has ended, so the enumeration indices never shift
  // while it runs.
  return reg::RegDeleteKey(parameters, match.c_str()) == reg::ERROR_SUCCESS ? 1 : -1;
}

}  // namespace orvi::common
