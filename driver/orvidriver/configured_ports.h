#pragma once
// The ports the store configures: the "DosDevices" of every port key, read as the service reads
// them, so that the driver offers exactly the ports the service can serve.

#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace orvi::driver {

// Whether a port name can name a link in the link directory: a valid port name that holds no
// '/' and does not start with '.'.
bool IsLinkablePortName(const char* name);

// Port names in store order, each once (a second key with the same name is passed over), only
// linkable names, into *ports. ERROR_SUCCESS, with no names when the parameters key does not
// exist; otherwise the store's failure (unreadable, corrupt, locked), and *ports is left empty:
// a store that cannot be read says nothing about which ports there are.
reg::Result ReadConfiguredPorts(std::vector<std::string>* ports);

struct PortChanges {
  std::vector<std::string> added;
  std::vector<std::string> removed;
};

// What to create and what to remove to go from `current` to `wanted`; names compare exactly.
PortChanges DiffPorts(const std::vector<std::string>& current,
                      const std::vector<std::string>& wanted);

}  // namespace orvi::driver
