#pragma once
// The service's replies and notifications on ControlRead, byte for byte, and the one control
// byte ever written to DataRead. Pure; safe from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "contracts/driver_channel.h"

namespace orvi::pipes {

struct ReplyBytes {
  std::array<uint8_t, channel::kMaxReplySize> bytes{};
  size_t size = 0;
  std::span<const uint8_t> span() const { return {bytes.data(), size}; }
};

ReplyBytes EncodeRepConnected();
ReplyBytes EncodeRepOpenFailed();
ReplyBytes EncodeRepModemStatus(uint8_t modem_status);
ReplyBytes EncodeRepSent(uint32_t count);
// Written on ControlRead, and then the same single byte on DataRead, when a session ends.
ReplyBytes EncodeRepClosed();
ReplyBytes EncodeRepStop();

}  // namespace orvi::pipes
