/*
 * Maps the program's arguments to a Command. Flags are checked on the first argument only;
 * otherwise all arguments are joined and read as a number, where only 1 means install.
 */
#include "Service/host/command_line.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orvi::host {

bool ReadCommandNumber(const std::string& command_line, long* value) {
  const char* p = command_line.c_str();
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  // A sign counts only when a digit follows, so "+" or "-x" is no number.
  const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
  if (!std::isdigit(static_cast<unsigned char>(*digits))) return false;
  errno = 0;
  long v = std::strtol(p, nullptr, 10);
  // An out-of-range number counts as no number rather than a clamped value.
  if (errno == ERANGE) return false;
  *value = v;
  return true;
}

Command ParseCommandLine(int argc, const char* const* argv) {
  if (argc <= 1) return Command::kRunService;
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) return Command::kHelp;
  if (std::strcmp(argv[1], "--version") == 0) return Command::kVersion;
  std::string line;
  // E.g. the arguments 1 and 2 join to "1 2", which reads as 1 and installs.
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  long number = 0;
  return ReadCommandNumber(line, &number) && number == 1 ? Command::kInstall : Command::kNothing;
}

}  // namespace orvi::host
