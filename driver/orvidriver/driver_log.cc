#include "driver/orvidriver/driver_log.h"

#include <cstdarg>
#include <cstdio>

namespace orvi::driver {

void Log(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // One write per line, so lines of concurrent writers never interleave.
  std::fprintf(stderr, "ORVIDriver: %s\n", line);
}

}  // namespace orvi::driver
