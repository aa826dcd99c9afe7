/*
 * Turns key names as administrators type them into the path below the hive, and measures and
 * rebuilds such paths. ParseKeyName accepts "HKLM" or the full hive name, compared case-blind for
 * ASCII letters only. It drops one trailing backslash, then walks the levels to reject empty or
 * overlong ones. KeyDepth counts backslashes, so it assumes a path already checked by
 * ParseKeyName. FullKeyName puts the hive name back in front for messages and exports.
 */
#include "tools/orvireg/key_name.h"

#include "platform/registry/registry.h"

namespace orvi::orvireg {
namespace {

bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

constexpr size_t kMaxLevelChars = 255;

}  // namespace

bool ParseKeyName(std::string_view text, std::string* subkey, std::string* error) {
  size_t cut = text.find('\\');
  std::string_view hive = text.substr(0, cut);
  if (!SameFolded(hive, "HKLM") && !SameFolded(hive, kHiveName)) {
    *error = hive.empty() ? "missing hive (use HKLM\\...)"
                          : "unknown hive \"" + std::string(hive) +
                                "\" (the store holds HKEY_LOCAL_MACHINE only)";
    return false;
  }
  // With no backslash at all, rest stays empty and the name means the hive itself.
  std::string_view rest = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
  // Only one trailing backslash goes. "HKLM\A\\" leaves "A\", whose second, empty level is then
  // refused.
  if (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
  // The condition on rest never changes inside the loop, so it only skips the walk for the hive
  // itself. The loop ends by break or return.
  for (std::string_view left = rest; !rest.empty();) {
    size_t next = left.find('\\');
    std::string_view level = left.substr(0, next);
    if (level.empty()) {
      *error = "empty key name in \"" + std::string(text) + "\"";
      return false;
    }
    if (level.size() > kMaxLevelChars) {
      *error = "key name longer than 255 characters in \"" + std::string(text) + "\"";
      return false;
    }
    if (next == std::string_view::npos) break;
    left.remove_prefix(next + 1);
  }
  *subkey = std::string(rest);
  return true;
}

size_t KeyDepth(std::string_view subkey) {
  if (subkey.empty()) return 0;
  size_t levels = 1;
  // Each backslash starts one more level: "SOFTWARE\Orvi" gives 2.
  for (char c : subkey) levels += c == '\\' ? 1 : 0;
  return levels;
}

bool KeyDepthFits(std::string_view subkey, std::string* error) {
  const size_t depth = KeyDepth(subkey);
  if (depth <= reg::kMaxKeyDepth) return true;
  *error = "the key is " + std::to_string(depth) + " levels deep; a key can lie at most " +
           std::to_string(reg::kMaxKeyDepth) + " levels below " + std::string(kHiveName);
  return false;
}

std::string FullKeyName(std::string_view subkey) {
  std::string name(kHiveName);
  if (!subkey.empty()) {
    name.push_back('\\');
    name.append(subkey);
  }
  return name;
}

}  // namespace orvi::orvireg
