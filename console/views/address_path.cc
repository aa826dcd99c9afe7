/*
 * Builds the address bar's text from a host name and a tree path, and reads this machine's host
 * name.
 */
#include "console/views/address_path.h"

#include <unistd.h>

#include <cctype>

namespace orvi::console {

std::string AddressPath(std::string_view host_name, const std::vector<std::string>& path) {
  std::string text = "\\\\";
  // Example: host "pc1" with path {"A", "B"} gives \\PC1\A\B\.
  for (char c : host_name) text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  text += '\\';
  for (const std::string& item : path) {
    text += item;
    text += '\\';
  }
  return text;
}

std::string LocalHostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace orvi::console
