#pragma once
// The shapes and codes in which the network library answers: line records, the server list,
// the line table, login results, QEN line events, QEN function codes and the line-format
// record. Shared by the service, the console and the library.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "contracts/connect_record.h"

namespace orvi {

// --- sizes (limits of the data model) ---
inline constexpr size_t kServerNameSize = 48;   // bytes per server name, terminator included
inline constexpr size_t kServerTypeSize = 8;    // bytes per server type text ("DADI", "VORI")
inline constexpr size_t kMaxServers = 16;
inline constexpr size_t kMaxLines = 64;
inline constexpr size_t kQenReceiveCapacity = 1024;
inline constexpr size_t kProtocolTextSize = 8;  // out protocol text of a line list
inline constexpr size_t kIpxNetworkSize = 4;
inline constexpr size_t kIpxNodeSize = 6;

inline constexpr std::string_view kServerTypeDadi = "DADI";
inline constexpr std::string_view kServerTypeVori = "VORI";

// One line of a server, as line lists return it. 73 bytes, no padding.
struct LineRecord {
  char server_name[48];    // 0
  char general_line[9];    // 48
  char specific_line[15];  // 57
  uint8_t state;           // 72: 0 free, anything else busy

  bool Free() const { return state == 0; }
};
static_assert(sizeof(LineRecord) == 73);
static_assert(offsetof(LineRecord, server_name) == 0);
static_assert(offsetof(LineRecord, general_line) == 48);
static_assert(offsetof(LineRecord, specific_line) == 57);
static_assert(offsetof(LineRecord, state) == 72);

// Discovered and configured servers: two parallel arrays, zero-filled, and a count.
struct ServerList {
  char names[kMaxServers][kServerNameSize];
  char types[kMaxServers][kServerTypeSize];
  int count;
};

// Up to 64 line records and a count.
struct LineTable {
  LineRecord lines[kMaxLines];
  int count;
};

// --- results ---
inline constexpr int kNorvaneFailure = -1;          // communications error, network failure
inline constexpr int kInvalidUser = 14;
inline constexpr int kInvalidPassword = 15;
inline constexpr int kLoginAccepted = 16;
inline constexpr int kLoginAcceptedMarked = 17;     // accepted; the login name goes on marked
inline constexpr int kRetryLater = -22;             // line busy or connection refused

// A login name that went through a marked acceptance starts with this byte.
inline constexpr uint8_t kMarkedLoginPrefix = 0x80;

// --- QEN line receive: event results (bytes are positive, 0 is "nothing pending") ---
inline constexpr int kQenNormalTermination = -8;       // "Normal Termination"
inline constexpr int kQenSupervisorDisconnect = -9;    // "Supervisor Disconnect"
inline constexpr int kQenIdleTimeOut = -10;            // "Idle Time Out"
inline constexpr int kQenAbnormalTermination = -11;    // "Abnormal Termination"
inline constexpr int kQenBadPacket = -12;              // "Bad Packet"
inline constexpr int kQenFlowOn = -23;
inline constexpr int kQenFlowOff = -24;
inline constexpr int kQenModemStatusChange = -25;

// The reason text of a receive error result (-1, -8 to -12); empty for any other value.
constexpr std::string_view QenReceiveErrorReason(int result) {
  switch (result) {
    case kNorvaneFailure: return "Network Failure";
    case kQenNormalTermination: return "Normal Termination";
    case kQenSupervisorDisconnect: return "Supervisor Disconnect";
    case kQenIdleTimeOut: return "Idle Time Out";
    case kQenAbnormalTermination: return "Abnormal Termination";
    case kQenBadPacket: return "Bad Packet";
    default: return {};
  }
}

// Status word of kQenModemStatusChange: each set bit says that modem line changed.
inline constexpr uint16_t kQenStatusCtsChanged = 0x100;
inline constexpr uint16_t kQenStatusRiChanged = 0x200;
inline constexpr uint16_t kQenStatusDcdChanged = 0x400;

// --- QEN function codes ---
// Modem control: the function names the change; the in/out byte comes back as the line's
// modem-control state (bit 0 DTR, bit 1 RTS, bit 2 carrier).
inline constexpr int kQenDtrOn = 26;
inline constexpr int kQenDtrOff = 27;
inline constexpr int kQenRtsOn = 28;
inline constexpr int kQenRtsOff = 29;
// Purge: the server's transmit buffer (data on its way out of the serial line), and its receive
// buffer (data from the serial line not yet delivered).
inline constexpr int kQenPurgeTransmit = 30;
inline constexpr int kQenPurgeReceive = 31;

inline constexpr uint8_t kModemControlDtr = 0x01;
inline constexpr uint8_t kModemControlRts = 0x02;
inline constexpr uint8_t kModemControlCarrier = 0x04;

// --- QEN line format ---
// Format byte: bits 0-1 data bits minus 5, bit 2 two stop bits, bits 3-4 parity.
inline constexpr uint8_t kQenFormatDataBitsMask = 0x03;
inline constexpr uint8_t kQenFormatTwoStopBits = 0x04;
inline constexpr uint8_t kQenFormatParityMask = 0x18;
inline constexpr uint8_t kQenFormatParityOdd = 0x08;
inline constexpr uint8_t kQenFormatParityEven = 0x18;

// The record passed to "set QEN line format": divisor code (115200 / rate for most rates,
// 2500 for 230400, 2501 for 460800), format byte, then three bytes 0x0F, 0, 0 that travel
// unchanged. Host byte order in memory; 6 bytes.
struct QenLineFormat {
  uint16_t divisor_code = 1;
  uint8_t format = 0;
  uint8_t extra[3] = {0x0F, 0, 0};
};
static_assert(sizeof(QenLineFormat) == 6);
static_assert(offsetof(QenLineFormat, divisor_code) == 0);
static_assert(offsetof(QenLineFormat, format) == 2);
static_assert(offsetof(QenLineFormat, extra) == 3);

}  // namespace orvi
