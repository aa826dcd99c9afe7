#pragma once
// Server login entry and default login: four strings (login prompt, password prompt, login name,
// password), each NUL-terminated, then two zero bytes. Unset strings hold "????????".
// This file is pure; login_store.h reads and writes the "Defaults" key.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/registry_paths.h"

namespace orvi::common {

struct LoginEntry {
  char login_prompt[kLoginStringMaxChars + 1] = {};
  char password_prompt[kLoginStringMaxChars + 1] = {};
  char login_name[kLoginStringMaxChars + 1] = {};
  char password[kLoginStringMaxChars + 1] = {};
};

struct LoginEntryData {
  uint8_t bytes[kLoginEntryWriteBytes] = {};
  Dword length = 0;
};

struct LoginTexts {
  std::string_view login_prompt;
  std::string_view password_prompt;
  std::string_view login_name;
  std::string_view password;
};

// Builds the value in a zero-filled 100-byte buffer; an empty text is stored as "????????".
// -1 when a text is longer than 16 characters or holds a NUL; else the length (sum of the
// strings with their NULs + 2).
int BuildLoginEntry(const LoginTexts& texts, LoginEntryData* out);

// Splits data (scanning all of it) into *out without clearing it: strings not found keep what
// the slots held. Returns the number of strings found (0..4).
int SplitLoginEntry(std::span<const uint8_t> data, LoginEntry* out);

}  // namespace orvi::common
