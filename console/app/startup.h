#pragma once
// How ORVI2000 starts: the configuration mode when its only argument is exactly "ORVI_CONFIG",
// help or the version when asked for, a usage error for an option that is neither ours nor
// Qt's, else the console's window. Pure.

#include <string>
#include <string_view>

namespace orvi::console {

inline constexpr char kConfigModeArgument[] = "ORVI_CONFIG";

enum class StartMode { kWindow, kConfigMode, kHelp, kVersion, kUnknownOption };

// `argv` as main() has it. Until Qt has taken its own options out of it (`qt_took_its_own`), an
// option that is not ours may still be Qt's, so it is no error yet; help and the version are
// decided before, so that they need no display. `unknown_at`: where the unknown option is.
StartMode ReadStartArguments(int argc, char** argv, bool qt_took_its_own,
                             int* unknown_at = nullptr);

// `command_line`: the arguments after the program's name, joined by single blanks.
bool IsConfigMode(std::string_view command_line);
std::string JoinArguments(int argc, char** argv);

// The notice shown once when the store cannot be written; empty when it can.
std::string StoreNotWritableNotice(const std::string& store_path);

}  // namespace orvi::console
