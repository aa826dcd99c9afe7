/*
 * Lists COM1 to COM64 for a line's menu, dropping ports whose names were read but do not match,
 * and marks each entry with whether `mapped` reports it mapped.
 */
#include "console/views/com_menu.h"

#include <strings.h>

#include <cstdlib>

namespace orvi::console {

std::vector<ComMenuEntry> ComMenuEntries(const std::optional<std::vector<std::string>>& port_names,
                                         const std::function<bool(const std::string&)>& mapped) {
  // Slot n holds the name filed under port n; index 0 stays unused so port numbers index directly.
  std::vector<std::string> filed(kComMenuPorts + 1);
  if (port_names) {
    for (const std::string& name : *port_names) {
      if (name.size() <= 3) continue;
      char* end = nullptr;
      const long n = std::strtol(name.c_str() + 3, &end, 10);
      // A name with no digits after its first three characters, or a number outside 1..64, is
      // skipped; a later name with the same number replaces the earlier one.
      if (end == name.c_str() + 3 || n < 1 || n > kComMenuPorts) continue;
      filed[static_cast<size_t>(n)] = name;
    }
  }
  std::vector<ComMenuEntry> entries;
  for (int n = 1; n <= kComMenuPorts; ++n) {
    const std::string text = "COM" + std::to_string(n);
    // Example: "com7" filed under 7 keeps COM7; with no name filed under 8, COM8 is dropped.
    if (port_names && strcasecmp(filed[static_cast<size_t>(n)].c_str(), text.c_str()) != 0) {
      continue;
    }
    entries.push_back({text, mapped(text)});
  }
  return entries;
}

}  // namespace orvi::console
