/*
 * Builds the add-mode COM list by starting from every offered name and striking out each name
 * found in either taken list. ReadTakenComNames fills those two lists from the serial device map
 * and the console's port keys.
 */
#include "console/ports/free_com_list.h"

#include <algorithm>

#include "common/port_keys.h"
#include "common/serial_device_map.h"

namespace orvi::console {

std::vector<std::string> FreeComList(const std::vector<std::string>& serial_map,
                                     const std::vector<std::string>& port_names) {
  std::vector<std::string> names;
  for (int n = 1; n <= kComNamesOffered; ++n) names.push_back("COM" + std::to_string(n));
  for (const auto* taken : {&serial_map, &port_names}) {
    for (const std::string& name : *taken) {
      // The names list holds each COMn once, so a repeated taken name finds nothing the second
      // time. Names outside COM1..COM64, or differing in case, are ignored.
      const auto it = std::find(names.begin(), names.end(), name);
      if (it != names.end()) names.erase(it);
    }
  }
  return names;
}

int ReadTakenComNames(std::vector<std::string>* serial_map, std::vector<std::string>* port_names) {
  serial_map->clear();
  port_names->clear();
  reg::Result opened = reg::ERROR_SUCCESS;
  common::EnumSerialCommEntries(
      [&](const char*, const char* com_name) {
        serial_map->push_back(com_name);
        return true;
      },
      &opened);
  // A missing key counts as nothing taken. Any other failure returns -1, leaving whatever was
  // already collected in the vectors.
  if (opened != reg::ERROR_SUCCESS && opened != reg::ERROR_FILE_NOT_FOUND) return -1;
  common::EnumPortKeys(
      common::kConsolePortKeys,
      [&](const char*, const char* dos_devices) {
        port_names->push_back(dos_devices);
        return true;
      },
      &opened);
  if (opened != reg::ERROR_SUCCESS && opened != reg::ERROR_FILE_NOT_FOUND) return -1;
  return 0;
}

}  // namespace orvi::console
