#include "console/ui/driver_restart.h"

#include <sys/wait.h>

#include <cstdlib>

namespace orvi::console {
namespace {

int Run(const char* command) {
  int status = std::system(command);
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

int SystemdDriverRestart::Restart() {
  // is-active answers 0 only for a unit that exists and runs.
  if (Run("systemctl is-active --quiet ORVI.service 2>/dev/null") != 0) return 0;
  return Run("systemctl reload ORVI.service >/dev/null 2>&1") == 0 ? 0 : -1;
}

}  // namespace orvi::console
