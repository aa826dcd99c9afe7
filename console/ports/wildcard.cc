/*
 * Validates and widens single-'*' patterns. ExpandWildcard runs CheckWildcard first and expands
 * whatever text it leaves.
 */
#include "console/ports/wildcard.h"

namespace orvi::console {

WildcardResult CheckWildcard(std::string_view text) {
  const size_t first = text.find('*');
  // With only one '*', its first and last positions are equal.
  if (first != std::string_view::npos && first != text.rfind('*')) return {true, "*"};
  if (text.empty()) return {false, "*"};
  return {false, std::string(text)};
}

WildcardResult ExpandWildcard(std::string_view text, size_t width) {
  WildcardResult result = CheckWildcard(text);
  const size_t star = result.text.find('*');
  if (star == std::string::npos) return result;
  std::string before = result.text.substr(0, star);
  std::string after = result.text.substr(star + 1);
  if (before.size() + after.size() > width) {
    // No expansion has that many characters; the pattern would overflow its width.
    result.refused = true;
    before.clear();
    after.clear();
  }
  // The size check above keeps this subtraction from wrapping. Example: "LINE*" at width 14 gives
  // "LINE" and ten '?'.
  result.text = before + std::string(width - before.size() - after.size(), '?') + after;
  return result;
}

}  // namespace orvi::console
