#pragma once
// The COM submenu of a line's context menu: "COM1" to "COM64", of which only the existing ports
// stay, each checked when it has a mapping record. Pure.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvi::console {

inline constexpr int kComMenuPorts = 64;
inline constexpr char kNewVirtualPortText[] = "New Virtual Port...";

struct ComMenuEntry {
  std::string text;  // "COM5"
  bool checked = false;
};

// `port_names`: the "DosDevices" of every port key; nullopt when the port keys' parent key cannot
// be opened (then all 64 entries stay). A name is filed under the number after its first three
// characters (1..64, else not filed); entry COMn stays when the name filed under n equals "COMn"
// without regard to case. `mapped` tells whether an entry's port has a mapping record.
std::vector<ComMenuEntry> ComMenuEntries(const std::optional<std::vector<std::string>>& port_names,
                                         const std::function<bool(const std::string&)>& mapped);

}  // namespace orvi::console
