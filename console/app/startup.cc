/*
 * Decides how the program starts from the raw argument vector, and checks whether the
 * configuration store can be written. ReadStartArguments looks for help and version first. It then
 * compares the joined arguments with the configuration-mode word. Only after Qt has removed its
 * own options does it treat a remaining dash option as unknown. StoreNotWritableNotice tests write
 * access with access().
 */
#include "console/app/startup.h"

#include <unistd.h>

#include <filesystem>

namespace orvi::console {

bool IsConfigMode(std::string_view command_line) { return command_line == kConfigModeArgument; }

std::string JoinArguments(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    // Example: {prog, "a", "b"} gives "a b". With no arguments the result is empty, which never
    // equals the configuration word.
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

StartMode ReadStartArguments(int argc, char** argv, bool qt_took_its_own, int* unknown_at) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") return StartMode::kHelp;
    if (a == "--version") return StartMode::kVersion;
  }
  // The match is on the whole joined line, so "ORVI_CONFIG" with any other argument beside it is
  // not configuration mode.
  if (IsConfigMode(JoinArguments(argc, argv))) return StartMode::kConfigMode;
  if (qt_took_its_own) {
    // A lone "-" is no option.
    for (int i = 1; i < argc; ++i) {
      if (argv[i][0] != '-' || argv[i][1] == '\0') continue;
      if (unknown_at != nullptr) *unknown_at = i;
      return StartMode::kUnknownOption;
    }
  }
  return StartMode::kWindow;
}

std::string StoreNotWritableNotice(const std::string& store_path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  bool writable;
  if (fs::exists(store_path, ec)) {
    // The store writes its journal beside the file, so the folder must be writable too.
    writable = access(store_path.c_str(), W_OK) == 0 &&
               access(fs::path(store_path).parent_path().c_str(), W_OK) == 0;
  } else {
    fs::path dir = fs::path(store_path).parent_path();
    while (!dir.empty() && !fs::exists(dir, ec)) dir = dir.parent_path();
    writable = !dir.empty() && access(dir.c_str(), W_OK) == 0;
  }
  if (writable) return {};
  return "The configuration store " + store_path +
         " cannot be opened for writing.\nWhat it holds is shown, but changes cannot be saved.";
}

}  // namespace orvi::console
