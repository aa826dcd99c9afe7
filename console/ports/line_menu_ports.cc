/*
 * Works out which of the entries COM1..COM64 match configured ports, and whether each has a
 * mapping record. Port names are filed by their numeric suffix in a 65-slot array, with slot 0
 * unused. An entry survives only when its slot holds a name that matches it without regard to
 * case.
 */
#include "console/ports/line_menu_ports.h"

#include <strings.h>

#include <array>

#include "common/mapping_record_store.h"
#include "common/port_keys.h"
#include "console/ports/free_com_list.h"

namespace orvi::console {
namespace {

// The number a name files under: its characters after the first three, 1..64; 0 otherwise.
int FiledNumber(const std::string& name) {
  // Only lengths 4 and 5 are filed. "COM7" files under 7; "COM65" and "COM0" file nowhere. "LPT3"
  // files under 3, but the later name check drops it.
  if (name.size() <= 3 || name.size() > 5) return 0;
  int n = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    n = n * 10 + (name[i] - '0');
  }
  return n >= 1 && n <= kComNamesOffered ? n : 0;
}

}  // namespace

std::vector<std::string> LineMenuPortNames(const std::vector<std::string>& port_names) {
  std::array<std::string, kComNamesOffered + 1> filed;
  for (const std::string& name : port_names) {
    if (const int n = FiledNumber(name)) filed[static_cast<size_t>(n)] = name;
  }
  std::vector<std::string> entries;
  for (int n = 1; n <= kComNamesOffered; ++n) {
    const std::string entry = "COM" + std::to_string(n);
    if (strcasecmp(filed[static_cast<size_t>(n)].c_str(), entry.c_str()) == 0) {
      entries.push_back(entry);
    }
  }
  return entries;
}

std::vector<LineMenuPort> ReadLineMenuPorts() {
  std::vector<std::string> names;
  std::vector<std::string> entries;
  if (common::EnumPortKeys(common::kConsolePortKeys, [&](const char*, const char* dos_devices) {
        names.push_back(dos_devices);
        return true;
      }) < 0) {
    // When EnumPortKeys reports failure, all 64 entries are offered.
    for (int n = 1; n <= kComNamesOffered; ++n) entries.push_back("COM" + std::to_string(n));
  } else {
    entries = LineMenuPortNames(names);
  }
  std::vector<LineMenuPort> ports;
  for (const std::string& entry : entries) {
    common::MappingRecordData data;
    // An entry is marked when ReadMappingRecordData returns 0 for its name; the record data itself
    // is discarded.
    ports.push_back({entry, common::ReadMappingRecordData(entry.c_str(), &data) == 0});
  }
  return ports;
}

}  // namespace orvi::console
