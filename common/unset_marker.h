#pragma once
// Credentials left empty are stored as a run of '?' characters, never as an empty string; every
// reader treats an element with a '?' anywhere as unset. A prompt, name or password therefore
// cannot itself contain '?'.

#include <string_view>

namespace orvi::common {

bool IsUnset(std::string_view element);

// The text a user sees for a stored element: empty when unset, else the element itself.
std::string_view ShownText(std::string_view element);

// The stored form of what a user typed: `unset_text` when empty, else the text itself.
std::string_view StoredText(std::string_view typed, std::string_view unset_text);

}  // namespace orvi::common
