#include "driver/orvidriver/configured_ports.h"

#include <algorithm>
#include <cstring>

#include "common/port_keys.h"
#include "common/port_name.h"
#include "common/registry_paths.h"

namespace orvi::driver {

bool IsLinkablePortName(const char* name) {
  return common::IsValidPortName(name) && name[0] != '.' && std::strchr(name, '/') == nullptr;
}

namespace {

// Whether the parameters key's subkeys can be listed to their end: the walk over the port keys
// takes any failure for the end of the list.
reg::Result ListsToTheEnd(const reg::Key& parameters) {
  for (reg::Dword index = 0;; ++index) {
    char name[reg::kMaxKeyNameChars + 1];
    reg::Dword size = sizeof name;
    const reg::Result r = reg::RegEnumKeyEx(parameters, index, name, &size);
    if (r == reg::ERROR_NO_MORE_ITEMS || r == reg::ERROR_KEY_DELETED) return reg::ERROR_SUCCESS;
    if (r != reg::ERROR_SUCCESS) return r;
  }
}

reg::Result ReadConfiguredPortsNow(std::vector<std::string>* ports) {
  reg::Key parameters;
  reg::Result r = reg::RegOpenKeyEx(reg::Key::LocalMachine(), common::kPortParametersKeyPath,
                                    reg::KEY_READ, parameters);
  if (r == reg::ERROR_FILE_NOT_FOUND) return reg::ERROR_SUCCESS;  // no port configured
  if (r != reg::ERROR_SUCCESS) return r;
  const int visited =
      common::EnumPortKeys(common::kServicePortKeys, [&](const char*, const char* dos_devices) {
        if (IsLinkablePortName(dos_devices) &&
            std::find(ports->begin(), ports->end(), dos_devices) == ports->end()) {
          ports->emplace_back(dos_devices);
        }
        return true;
      });
  return visited < 0 ? reg::ERROR_CANTREAD : ListsToTheEnd(parameters);
}

}  // namespace

reg::Result ReadConfiguredPorts(std::vector<std::string>* ports) {
  ports->clear();
  // Under the store's write lock: a writer appends its commit to the log (the change the
  // driver is told of) before it publishes the commit in the shared index, which tells nobody.
  // A plain read in between sees the store as before and no later event comes; the lock is
  // held until the commit is published. It also makes the walk below one state of the store.
  const reg::Result r = reg::RunInTransaction(reg::Key::LocalMachine(), [&] {
    return ReadConfiguredPortsNow(ports);
  });
  if (r != reg::ERROR_SUCCESS) ports->clear();
  return r;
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
