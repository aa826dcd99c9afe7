#pragma once
// The ports a line's context menu offers ("Map <line> to Virtual Port"): the entries COM1 to
// COM64 that are existing ports, in COM-number order, each marked when the port is mapped.

#include <string>
#include <vector>

namespace orvi::console {

struct LineMenuPort {
  std::string name;  // "COM5", as the menu entry reads
  bool mapped = false;
};

// Port names filed by the number after their first three characters (1..64; other names are
// not filed, a later one of the same number replaces an earlier one); entry COMn stays when
// the name filed under n equals "COMn" without regard to case. Pure.
std::vector<std::string> LineMenuPortNames(const std::vector<std::string>& port_names);

// The same from the store's port keys, each marked when the product key holds its mapping
// record. No port keys' parent: every entry stays (the menu cannot know better).
std::vector<LineMenuPort> ReadLineMenuPorts();

}  // namespace orvi::console
