#pragma once
// How ORVI2000 starts: the configuration mode when its only argument is exactly "ORVI_CONFIG",
// else the console's window. Pure.

#include <string>
#include <string_view>

namespace orvi::console {

inline constexpr char kConfigModeArgument[] = "ORVI_CONFIG";

// `command_line`: the arguments after the program's name, joined by single blanks.
bool IsConfigMode(std::string_view command_line);
std::string JoinArguments(int argc, char** argv);

// The notice shown once when the store cannot be written; empty when it can.
std::string StoreNotWritableNotice(const std::string& store_path);

}  // namespace orvi::console
