/*
 * Builds the four-string login value into a zeroed buffer, and splits stored login data back into
 * four fixed slots.
 */
#include "common/login_entry.h"

#include <cstring>

#include "common/field_splitter.h"
#include "common/unset_marker.h"

namespace orvi::common {

int BuildLoginEntry(const LoginTexts& texts, LoginEntryData* out) {
  *out = LoginEntryData{};
  const std::string_view strings[kLoginStrings] = {texts.login_prompt, texts.password_prompt,
                                                   texts.login_name, texts.password};
  size_t pos = 0;
  for (std::string_view s : strings) {
    s = StoredText(s, kUnsetText);
    // A refused text stops the build with *out already reset.
    if (s.size() > kLoginStringMaxChars || s.find('\0') != std::string_view::npos) return -1;
    std::memcpy(out->bytes + pos, s.data(), s.size());
    // Each NUL comes from the zero fill. For "login:", "Password:", "bob" and "pw" the strings end
    // at 24, so the length is 26.
    pos += s.size() + 1;
  }
  pos += 2;  // 4 * 17 + 2 at most: always inside the 100-byte buffer
  out->length = static_cast<Dword>(pos);
  return static_cast<int>(pos);
}

int SplitLoginEntry(std::span<const uint8_t> data, LoginEntry* out) {
  const FieldSlot slots[] = {TextSlot(out->login_prompt), TextSlot(out->password_prompt),
                             TextSlot(out->login_name), TextSlot(out->password)};
  return static_cast<int>(SplitFields(data, data.size(), slots).elements);
}

}  // namespace orvi::common
