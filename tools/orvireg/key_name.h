#pragma once
// Key names as administrators write them: "HKLM\SOFTWARE\..." or "HKEY_LOCAL_MACHINE\SOFTWARE\...".
// The store holds the local machine hive only.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvi::orvireg {

inline constexpr std::string_view kHiveName = "HKEY_LOCAL_MACHINE";

// Splits off the hive: *subkey gets the path below it ("" for the hive itself). False, with a
// reason in *error, for another hive or a malformed path (empty level, level over 255 chars).
bool ParseKeyName(std::string_view text, std::string* subkey, std::string* error);

// How many levels below the hive `subkey` (as ParseKeyName gives it) lies.
size_t KeyDepth(std::string_view subkey);
// False, with the reason in *error, for a key deeper than the store creates keys.
bool KeyDepthFits(std::string_view subkey, std::string* error);

// "HKEY_LOCAL_MACHINE" followed by "\subkey" when there is one.
std::string FullKeyName(std::string_view subkey);

}  // namespace orvi::orvireg
