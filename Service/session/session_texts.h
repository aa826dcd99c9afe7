#pragma once
// The texts a session shows the user and writes to the event log when its connection breaks.
// Built as std::string: a channel name or reason of any length fits.

#include <string>
#include <string_view>

namespace orvi::session {

inline constexpr std::string_view kServiceCaption = "ORVI2000Service";
// Reason of a failed send, whatever the protocol.
inline constexpr std::string_view kSendErrorReason = "Network Error";
// Reason of a failed stream receive.
inline constexpr std::string_view kNetworkFailureReason = "Network Failure";
// Shown, with an empty caption, when line data cannot be handed to the driver.
inline constexpr std::string_view kWriteFileFailedText = "WriteFile Failed ";

std::string SendErrorText(std::string_view channel);
std::string ReceiveErrorText(std::string_view channel, std::string_view reason);

}  // namespace orvi::session
