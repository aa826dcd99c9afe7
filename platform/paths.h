#pragma once
// Where the system keeps its files at run time. ORVI_ROOT moves all of them under one folder
// (tests, the demo); without it root uses the system places and a user their own.
//
//   what                 ORVI_ROOT set            root                        user
//   configuration store  $ORVI_ROOT/registry.db   /var/lib/orvi/registry.db   $XDG_STATE_HOME/orvi/registry.db
//   pipe sockets         $ORVI_ROOT/run/          /run/orvi/                  $XDG_RUNTIME_DIR/orvi/
//   port links           $ORVI_ROOT/dev/          /dev/orvi/                  $XDG_RUNTIME_DIR/orvi/dev/
//   unit files           $ORVI_ROOT/systemd/      /etc/systemd/system/        (install needs root)

#include <string>

namespace orvi::platform {

std::string StorePath();
std::string RunDir();
std::string PortLinkDir();
// Empty when the caller cannot install units (not root and no ORVI_ROOT).
std::string UnitDir();

// Creates a directory and its parents (mode 0755 for parents, `mode` for the last). True on success
// or when it exists already.
bool MakeDirs(const std::string& path, unsigned mode = 0755);

}  // namespace orvi::platform
