#include "Service/connect/port_parameters.h"

#include "common/port_keys.h"

namespace orvi::connect {

void ReadPortParameters(const char* port_name, uint32_t* connect_time,
                        uint32_t* use_line_defaults) {
  common::LookupPortKey(port_name, connect_time, use_line_defaults, common::kServicePortKeys);
}

}  // namespace orvi::connect
