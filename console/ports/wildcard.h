#pragma once
// Wildcard patterns of the port dialog's server, general and specific fields: the user types at
// most one '*', which is expanded into '?' characters up to the pattern's width (the service
// matches '?' against any one character).

#include <cstddef>
#include <string>
#include <string_view>

namespace orvi::console {

inline constexpr size_t kServerPatternWidth = 8;
inline constexpr size_t kGeneralPatternWidth = 8;
inline constexpr size_t kSpecificPatternWidth = 14;

inline constexpr char kWildcardRefusedText[] =
    "Incorrect WildCard Argument\n Only one '*' is allowed";

struct WildcardResult {
  bool refused = false;  // the wildcard message is shown and the field gets the focus
  std::string text;      // the field's new text
};

// More than one '*': refused, the field becomes "*". Empty: "*". Otherwise unchanged.
WildcardResult CheckWildcard(std::string_view text);

// CheckWildcard, then the '*' replaced by width - |before| - |after| '?' characters, so the text
// has exactly `width` characters ("AB*9", 8 -> "AB?????9"; "" -> width '?'). Text without '*'
// stays. Text around the '*' longer than the width has no such expansion: refused like a second
// '*' (the field becomes "*", expanded to width '?').
WildcardResult ExpandWildcard(std::string_view text, size_t width);

}  // namespace orvi::console
