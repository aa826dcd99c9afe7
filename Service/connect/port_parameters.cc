/*
 * Reads port-key settings. ReadPortParameters hands the lookup to LookupPortKey. ReadPortOpenWait
 * finds the key whose DosDevices value equals the port name and reads its OpenWait value from that
 * key's path under the port parameters key.
 */
#include "Service/connect/port_parameters.h"

#include <cstring>
#include <string>

#include "common/port_keys.h"
#include "common/registry_paths.h"
#include "platform/registry/registry.h"

namespace orvi::connect {

void ReadPortParameters(const char* port_name, uint32_t* connect_time,
                        uint32_t* use_line_defaults) {
  common::LookupPortKey(port_name, connect_time, use_line_defaults, common::kServicePortKeys);
}

void ReadPortOpenWait(const char* port_name, uint32_t* open_wait_ms) {
  *open_wait_ms = kDefaultOpenWaitMs;
  if (port_name == nullptr) return;
  std::string key_name;
  common::EnumPortKeys(common::kServicePortKeys, [&](const char* name, const char* dos_devices) {
    // Returning true goes on to the next key, and the first key that matches stops the
    // enumeration.
    if (std::strcmp(dos_devices, port_name) != 0) return true;
    key_name = name;
    return false;
  });
  if (key_name.empty()) return;
  reg::Key key;
  const std::string path = std::string(common::kPortParametersKeyPath) + "\\" + key_name;
  if (reg::RegOpenKeyEx(reg::Key::LocalMachine(), path.c_str(), reg::KEY_READ, key) !=
      reg::ERROR_SUCCESS) {
    return;
  }
  uint8_t data[sizeof(reg::Dword)] = {};
  reg::Dword type = 0;
  reg::Dword size = sizeof data;
  // Only a REG_DWORD of exactly four bytes is used; anything else keeps the default.
  if (reg::RegQueryValueEx(key, kOpenWaitValueName, &type, data, &size) != reg::ERROR_SUCCESS ||
      type != reg::REG_DWORD || size != sizeof data) {
    return;
  }
  // The bytes are assembled low byte first: 0x30 0x75 0x00 0x00 gives 30000, which is then cut to
  // kMaxOpenWaitMs, 10000.
  const uint32_t value = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                         static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
  *open_wait_ms = value < kMaxOpenWaitMs ? value : kMaxOpenWaitMs;
}

}  // namespace orvi::connect
