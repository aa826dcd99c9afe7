/*
 * Decides which names the console may store an IP server or a server login under. Both storable
 * checks reject the default login's value name, compared without regard to letter case.
 */
#include "common/server_names.h"

#include "common/registry_paths.h"

namespace orvi::common {
namespace {

// Folds only ASCII 'A'–'Z', whatever the locale, so "DEFAULTS" and "defaults" compare equal here.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool IsDefaultLoginValueName(std::string_view name) {
  const std::string_view reserved = kDefaultLoginValueName;
  if (name.size() != reserved.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (Lower(name[i]) != Lower(reserved[i])) return false;
  }
  return true;
}

bool IsStorableIpServerName(std::string_view name) {
  if (name.empty() || name.size() > kIpServerNameMaxChars) return false;
  // The explicit length 3 keeps the NUL inside the set; a plain "?*\0" literal would make a view
  // of length 2 that ends before the NUL.
  if (name.find_first_of(std::string_view("?*\0", 3)) != std::string_view::npos) return false;
  return !IsDefaultLoginValueName(name);
}

bool IsStorableServerLoginName(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  return !IsDefaultLoginValueName(name);
}

}  // namespace orvi::common
