/*
 * Upper-cases ASCII letters for comparison and checks key paths and value names against their
 * length limits.
 */
#include "platform/registry/names.h"

#include <cstring>

namespace orvi::reg {

std::string FoldName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    // Only a to z change; bytes from 0x80 up stay as they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

Result SplitKeyPath(const char* path, std::vector<std::string_view>* parts) {
  parts->clear();
  if (path == nullptr || *path == '\0') return ERROR_SUCCESS;
  // The parts are views into path, so path must outlive them. A path of just "\" fails, because
  // once its trailing '\' is removed the only part is empty.
  std::string_view rest(path);
  if (rest.back() == '\\') rest.remove_suffix(1);
  while (true) {
    size_t cut = rest.find('\\');
    std::string_view part = rest.substr(0, cut);
    if (part.empty() || part.size() > kMaxKeyNameChars) {
      parts->clear();
      return ERROR_INVALID_PARAMETER;
    }
    parts->push_back(part);
    if (cut == std::string_view::npos) return ERROR_SUCCESS;
    rest.remove_prefix(cut + 1);
  }
}

Result CheckValueName(const char* name, std::string_view* out) {
  if (name == nullptr) {
    *out = {};
    return ERROR_SUCCESS;
  }
  // Reads at most one byte past the limit. A name of exactly kMaxValueNameChars passes.
  size_t len = strnlen(name, kMaxValueNameChars + 1);
  if (len > kMaxValueNameChars) return ERROR_INVALID_PARAMETER;
  *out = std::string_view(name, len);
  return ERROR_SUCCESS;
}

}  // namespace orvi::reg
