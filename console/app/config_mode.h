#pragma once
// The configuration mode: the Default Login dialog once, then the Add New Port dialog for as
// long as it ends with OK. No main window.

namespace orvi::console {

struct ConsoleServices;

// Returns the program's exit status.
int RunConfigMode(ConsoleServices& services);

// True while the program runs in the configuration mode; the Add New Port dialog reads it.
bool ConfigModeActive();

}  // namespace orvi::console
