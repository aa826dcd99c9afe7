/*
 * Removes ports from the three places a port lives: its parameters subkey, its mapping record in
 * the product key and its serial device map entry. DeletePort works from one COM name.
 * DeleteAllPorts drains the parameters key and uses each key's DosDevices to find the mapping
 * record before that key is gone.
 */
#include "common/port_removal.h"

#include <cstring>

#include "common/mapping_record_store.h"
#include "common/port_keys.h"
#include "common/registry_paths.h"
#include "common/serial_device_map.h"
#include "common/value_reader.h"

namespace orvi::common {

PortRemoval DeletePort(const char* port_name) {
  PortRemoval removal;
  removal.key = DeletePortKey(port_name);
  // Mapping records are deleted whenever the key result is not 0, which includes a key that
  // matched but could not be deleted (-1).
  if (removal.key != 0) removal.mappings = DeleteMappingRecord(port_name);
  removal.serial_entry = DeleteSerialCommEntryFor(port_name);
  return removal;
}

int DeleteAllPorts() {
  reg::Key parameters;
  if (reg::RegOpenKeyEx(reg::Key::LocalMachine(), kPortParametersKeyPath, reg::KEY_ALL_ACCESS,
                        parameters) != reg::ERROR_SUCCESS) {
    return -1;
  }
  int deleted = 0;
  for (;;) {
    // The whole name is needed to delete the key, so no reader's limit applies here.
    char name[reg::kMaxKeyNameChars + 1] = {};
    reg::Dword name_size = sizeof name;
    // Always index 0: each deletion moves the next key to the front, and the loop ends when none
    // is left or enumeration fails.
    if (reg::RegEnumKeyEx(parameters, 0, name, &name_size) != reg::ERROR_SUCCESS) break;
    // DosDevices is read before the key is deleted, because afterwards nothing links the key to
    // its mapping record.
    char dos_devices[kConsoleDosDevicesBytes + 1] = {};
    {
      reg::Key port_key;
      if (reg::RegOpenKeyEx(parameters, name, reg::KEY_READ, port_key) == reg::ERROR_SUCCESS) {
        uint8_t data[kConsoleDosDevicesBytes];
        reg::Dword length = 0;
        if (ReadRawValue(port_key, kDosDevicesValueName, data, sizeof data, &length) == 0) {
          std::memcpy(dos_devices, data, strnlen(reinterpret_cast<const char*>(data), length));
        }
      }
    }
    if (reg::RegDeleteKey(parameters, name) != reg::ERROR_SUCCESS) break;
    ++deleted;
    // A key without a readable DosDevices is still deleted, but no mapping record is looked for.
    if (dos_devices[0] != '\0') DeleteMappingRecord(dos_devices);
  }
  parameters.Close();
  DeleteOwnSerialCommEntries();
  return deleted;
}

}  // namespace orvi::common
