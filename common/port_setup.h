#pragma once
// Writing one port as the console's port dialog confirms it: the port key with its three values
// and the port's mapping record, as one change. A failure of either leaves the store as it was,
// so a port is never left half made (a key without the mapping the user was told is stored).

#include "common/mapping_record.h"
#include "platform/registry/registry.h"

namespace orvi::common {

struct PortSetupResult {
  reg::Result port_key = reg::ERROR_SUCCESS;  // CreatePortKey's result
  reg::Result mapping = reg::ERROR_SUCCESS;   // WriteMappingRecord's, when one was given
  bool Ok() const { return port_key == reg::ERROR_SUCCESS && mapping == reg::ERROR_SUCCESS; }
};

// Creates (or opens) the port key, writes DosDevices, UseLineDefaults and ConnectTime, then, when
// `mapping` is given, the port's mapping record (replacing an earlier one); with no mapping the
// product key is left alone. The port keys' parent is created when the store has none yet.
PortSetupResult WritePortSetup(const char* port_name, reg::Dword use_line_defaults,
                               reg::Dword connect_time, const MappingRecord* mapping);

}  // namespace orvi::common
