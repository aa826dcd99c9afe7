#pragma once
// What `ORVIDriver status` prints for a port. Pure.

#include <string>

#include "driver/orvidriver/control_protocol.h"

namespace orvi::driver {

// Several lines, each ending in '\n'; `link` is the port's path in the port-link directory.
std::string DescribePort(const PortReport& report, const std::string& link);

}  // namespace orvi::driver
