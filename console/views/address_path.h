#pragma once
// The address bar's text for a tree item: "\\HOST\" followed by every item's text from the top
// root down to the item, each followed by a backslash. Only the host name is upper-cased. Pure.

#include <string>
#include <string_view>
#include <vector>

namespace orvi::console {

// `path` runs from the top root down to the selected item.
std::string AddressPath(std::string_view host_name, const std::vector<std::string>& path);

// This machine's host name (at most 255 characters), as the address bar shows it.
std::string LocalHostName();

}  // namespace orvi::console
