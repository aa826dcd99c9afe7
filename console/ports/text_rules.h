#pragma once
// What the port dialogs hold their number fields to while they are edited and when they are
// confirmed.

#include <optional>
#include <string>
#include <string_view>

namespace orvi::console {

inline constexpr int kConnectTimeMaxSeconds = 600;

// The connect-time field after an edit: empty becomes "0", a value of 601 or more becomes "600";
// nullopt when the text may stay. The field takes digits only.
std::optional<std::string> ClampConnectTime(std::string_view text);

// The field's value (0..600); text that is not a number counts as 0.
int ConnectTimeValue(std::string_view text);

// A TCP port number typed into a port field: decimal digits only, from `min` to 65535.
// nullopt when the text is anything else (empty, sign, blank, too large).
std::optional<int> ParsePortNumber(std::string_view text, int min);

}  // namespace orvi::console
