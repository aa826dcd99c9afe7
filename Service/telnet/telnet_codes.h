#pragma once
// Telnet command and option codes (RFC 854, 855, 1079, 1091) and the COM port control
// option's command codes (RFC 2217) that this side sends or understands.

#include <cstdint>

namespace orvi::telnet {

inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kGa = 249;
inline constexpr uint8_t kNop = 241;
inline constexpr uint8_t kSe = 240;

inline constexpr uint8_t kOptBinary = 0;
inline constexpr uint8_t kOptEcho = 1;
inline constexpr uint8_t kOptSuppressGoAhead = 3;
inline constexpr uint8_t kOptTerminalType = 24;
inline constexpr uint8_t kOptTerminalSpeed = 32;
inline constexpr uint8_t kOptComPort = 44;

// TERMINAL-TYPE and TERMINAL-SPEED subcommands.
inline constexpr uint8_t kSubIs = 0;
inline constexpr uint8_t kSubSend = 1;

// COM port commands, client to server.
enum class ComPortCommandCode : uint8_t {
  kSetBaudRate = 1,
  kSetDataSize = 2,
  kSetParity = 3,
  kSetStopSize = 4,
  kSetControl = 5,
  kSetModemStateMask = 11,
  kPurgeData = 12,
};

// The server's notification of its modem lines (client code 7 + 100).
inline constexpr uint8_t kComPortNotifyModemState = 107;

// SET-CONTROL values for the modem lines.
inline constexpr uint8_t kControlDtrOn = 8;
inline constexpr uint8_t kControlDtrOff = 9;
inline constexpr uint8_t kControlRtsOn = 11;
inline constexpr uint8_t kControlRtsOff = 12;

// PURGE-DATA values.
inline constexpr uint8_t kPurgeServerReceive = 1;
inline constexpr uint8_t kPurgeServerTransmit = 2;

}  // namespace orvi::telnet
