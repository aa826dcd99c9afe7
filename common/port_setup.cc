/*
 * Writes a port's key and, optionally, its mapping record inside one store transaction. Each
 * step's own result is recorded, so a caller can tell which part failed.
 */
#include "common/port_setup.h"

#include "common/mapping_record_store.h"
#include "common/port_keys.h"

namespace orvi::common {

PortSetupResult WritePortSetup(const char* port_name, reg::Dword use_line_defaults,
                               reg::Dword connect_time, const MappingRecord* mapping) {
  PortSetupResult result;
  const reg::Result r = reg::RunInTransaction(reg::Key::LocalMachine(), [&]() -> reg::Result {
    result.port_key = CreatePortKey(port_name, use_line_defaults, connect_time);
    // Returning the failure ends the transaction, so the mapping is not attempted and nothing
    // already written is kept.
    if (result.port_key != reg::ERROR_SUCCESS) return result.port_key;
    if (mapping == nullptr) return reg::ERROR_SUCCESS;
    result.mapping = WriteMappingRecord(port_name, *mapping);
    return result.mapping;
  });
  // The store may refuse the transaction itself (cannot be opened, or the commit fails).
  if (r != reg::ERROR_SUCCESS && result.Ok()) result.port_key = r;
  return result;
}

}  // namespace orvi::common
