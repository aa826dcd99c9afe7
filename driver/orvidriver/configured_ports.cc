#include "driver/orvidriver/configured_ports.h"

#include <algorithm>
#include <cstring>

#include "common/port_keys.h"
#include "common/port_name.h"

namespace orvi::driver {

bool IsLinkablePortName(const char* name) {
  return common::IsValidPortName(name) && name[0] != '.' && std::strchr(name, '/') == nullptr;
}

std::vector<std::string> ReadConfiguredPorts() {
  std::vector<std::string> ports;
  common::EnumPortKeys(common::kServicePortKeys, [&](const char*, const char* dos_devices) {
    if (IsLinkablePortName(dos_devices) &&
        std::find(ports.begin(), ports.end(), dos_devices) == ports.end()) {
      ports.emplace_back(dos_devices);
    }
    return true;
  });
  return ports;
}

PortChanges DiffPorts(const std::vector<std::string>& current,
                      const std::vector<std::string>& wanted) {
  PortChanges c;
  for (const auto& w : wanted) {
    if (std::find(current.begin(), current.end(), w) == current.end() &&
        std::find(c.added.begin(), c.added.end(), w) == c.added.end()) {
      c.added.push_back(w);
    }
  }
  for (const auto& p : current) {
    if (std::find(wanted.begin(), wanted.end(), p) == wanted.end()) c.removed.push_back(p);
  }
  return c;
}

}  // namespace orvi::driver
