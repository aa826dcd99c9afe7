// The dialogs of the configuration mode belong to console/servers (Default Login) and
// console/ports (Add New Port); they are called from here.

#include "console/app/config_mode.h"

#include "console/ports/port_commands.h"
#include "console/servers/server_commands.h"

namespace orvi::console {
namespace {
bool g_config_mode = false;
}  // namespace

bool ConfigModeActive() { return g_config_mode; }

int RunConfigMode(ConsoleServices& services) {
  g_config_mode = true;
  RunConfigurationMode(services, [&] { RunDefaultLogin(services, nullptr); });
  return 0;
}

}  // namespace orvi::console
