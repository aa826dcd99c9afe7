#pragma once
// What the service program's command line asks for. Pure.

#include <string>

namespace orvi::host {

enum class Command {
  kRunService,  // no arguments
  kInstall,     // the arguments read as the number 1
  kNothing,     // any other number, or no number
  kHelp,        // --help or -h
  kVersion,     // --version
};

Command ParseCommandLine(int argc, const char* const* argv);

// The arguments joined by blanks, read as one decimal number the way "%d" reads it: leading
// blanks skipped, an optional sign, digits, anything after them ignored. False for no number.
bool ReadCommandNumber(const std::string& command_line, long* value);

}  // namespace orvi::host
