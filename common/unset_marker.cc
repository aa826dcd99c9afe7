/*
 * Tests and converts between the stored and shown forms of credential elements that may hold
 * kUnsetMarker.
 */
#include "common/unset_marker.h"

#include "common/registry_paths.h"

namespace orvi::common {

bool IsUnset(std::string_view element) {
  return element.find(kUnsetMarker) != std::string_view::npos;
}

std::string_view ShownText(std::string_view element) {
  return IsUnset(element) ? std::string_view() : element;
}

// An empty entry is stored as `unset_text`, so a stored element is never empty.
std::string_view StoredText(std::string_view typed, std::string_view unset_text) {
  return typed.empty() ? unset_text : typed;
}

}  // namespace orvi::common
