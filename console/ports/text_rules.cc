/*
 * Reads the digit-only number fields of the port dialogs, with one saturating parser shared by the
 * connect-time clamp, the connect-time value and the port-number check.
 */
#include "console/ports/text_rules.h"

namespace orvi::console {
namespace {

// Decimal digits only; values past `cap` come back as cap + 1, so no text overflows.
std::optional<long> DigitsValue(std::string_view text, long cap) {
  if (text.empty()) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Saturating at each step keeps long from overflowing: "99999999999" with cap 600 stays at 601
    // to the end.
    if (value > cap) value = cap + 1;
  }
  return value;
}

}  // namespace

std::optional<std::string> ClampConnectTime(std::string_view text) {
  if (text.empty()) return std::string("0");
  const auto value = DigitsValue(text, kConnectTimeMaxSeconds);
  // "750" becomes "600". Text with a non-digit also gives nullopt, so the field keeps that text.
  if (value && *value > kConnectTimeMaxSeconds) return std::to_string(kConnectTimeMaxSeconds);
  return std::nullopt;
}

int ConnectTimeValue(std::string_view text) {
  const auto value = DigitsValue(text, kConnectTimeMaxSeconds);
  if (!value) return 0;
  return static_cast<int>(*value > kConnectTimeMaxSeconds ? kConnectTimeMaxSeconds : *value);
}

std::optional<int> ParsePortNumber(std::string_view text, int min) {
  constexpr long kMax = 65535;
  const auto value = DigitsValue(text, kMax);
  if (!value || *value < min || *value > kMax) return std::nullopt;
  return static_cast<int>(*value);
}

}  // namespace orvi::console
