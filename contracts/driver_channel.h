#pragma once
// The bytes on the four sockets between the port driver and the service: request codes and
// their encoders (the driver writes them on ControlWrite), reply codes and a reply parser (the
// driver reads them on ControlRead), and the modem-status bits. Multi-byte numbers travel
// little-endian. The service's own chunk parser and reply encoders live in Service/pipes.
//
// Pure functions over byte spans; no I/O. Safe from any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orvi::channel {

// --- socket names, in the run directory; named from the driver's side ---
inline constexpr std::string_view kControlReadName = "ControlRead";
inline constexpr std::string_view kControlWriteName = "ControlWrite";
inline constexpr std::string_view kDataReadName = "DataRead";
inline constexpr std::string_view kDataWriteName = "DataWrite";

// --- requests, driver to service, on ControlWrite ---
inline constexpr uint8_t kReqOpenPort = 0x01;        // port name, zero-terminated
inline constexpr uint8_t kReqSetBaudRate = 0x02;     // u32 rate
inline constexpr uint8_t kReqSetLineFormat = 0x03;   // data bits, stop-bit code, parity code
inline constexpr uint8_t kReqModemControlA = 0x04;
inline constexpr uint8_t kReqModemControlB = 0x74;  // 't'
inline constexpr uint8_t kReqModemControlC = 0x05;
inline constexpr uint8_t kReqModemControlD = 0x75;  // 'u'
inline constexpr uint8_t kReqPurgeTransmit = 0x06;
inline constexpr uint8_t kReqPurgeReceive = 0x07;
inline constexpr uint8_t kReqClosePort = 0x71;  // 'q'

inline constexpr size_t kBaudRateOperandSize = 4;
inline constexpr size_t kLineFormatOperandSize = 3;

// The service reads ControlWrite in chunks of this many bytes; a request never spans two.
inline constexpr size_t kControlChunkSize = 1024;
// The longest port name the service keeps ("COM64" needs 5); longer names are refused.
inline constexpr size_t kMaxPortNameChars = 9;

// Line-format operands as the driver sends them.
inline constexpr uint8_t kStopBitsOne = 0;  // any other value: two stop bits
inline constexpr uint8_t kParityNone = 0;
inline constexpr uint8_t kParityOdd = 1;
inline constexpr uint8_t kParityEven = 2;
inline constexpr uint8_t kParityMark = 3;
inline constexpr uint8_t kParitySpace = 4;

// --- replies and notifications, service to driver, on ControlRead ---
inline constexpr uint8_t kRepConnected = 0x40;
inline constexpr uint8_t kRepOpenFailed = 0x41;   // 'A'; always followed by kRepClosed
inline constexpr uint8_t kRepModemStatus = 0x44;  // 'D', then the modem-status byte
inline constexpr uint8_t kRepSent = 0x45;         // 'E', then a u32 count
inline constexpr uint8_t kRepClosed = 0x7E;       // '~'; the same byte then ends DataRead
inline constexpr uint8_t kRepStop = 0x70;         // 'p'

inline constexpr size_t kRepModemStatusSize = 2;
inline constexpr size_t kRepSentSize = 5;
inline constexpr size_t kMaxReplySize = kRepSentSize;

// --- modem-status byte: the upper half of a UART modem-status register ---
inline constexpr uint8_t kModemCts = 0x10;
inline constexpr uint8_t kModemDsr = 0x20;
inline constexpr uint8_t kModemRi = 0x40;
inline constexpr uint8_t kModemDcd = 0x80;
// Every session starts with DSR on.
inline constexpr uint8_t kInitialModemStatus = kModemDsr;

// --- little-endian helpers ---
inline void PutU32(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v >> 16);
  out[3] = static_cast<uint8_t>(v >> 24);
}
inline uint32_t GetU32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

// --- request encoders ---
// Each writes one whole request into `out` and returns its length, or -1 when `out` is too
// small or an operand cannot be sent (nothing useful is written then).

// The name must be 1 to kMaxPortNameChars bytes with no zero byte in it.
inline int EncodeOpenPort(std::string_view name, std::span<uint8_t> out) {
  if (name.empty() || name.size() > kMaxPortNameChars) return -1;
  if (name.find('\0') != std::string_view::npos) return -1;
  const size_t n = 1 + name.size() + 1;
  if (out.size() < n) return -1;
  out[0] = kReqOpenPort;
  for (size_t i = 0; i < name.size(); ++i) out[1 + i] = static_cast<uint8_t>(name[i]);
  out[n - 1] = 0;
  return static_cast<int>(n);
}

inline int EncodeSetBaudRate(uint32_t rate, std::span<uint8_t> out) {
  if (out.size() < 1 + kBaudRateOperandSize) return -1;
  out[0] = kReqSetBaudRate;
  PutU32(out.data() + 1, rate);
  return 1 + static_cast<int>(kBaudRateOperandSize);
}

inline int EncodeSetLineFormat(uint8_t data_bits, uint8_t stop_code, uint8_t parity,
                               std::span<uint8_t> out) {
  if (out.size() < 1 + kLineFormatOperandSize) return -1;
  out[0] = kReqSetLineFormat;
  out[1] = data_bits;
  out[2] = stop_code;
  out[3] = parity;
  return 1 + static_cast<int>(kLineFormatOperandSize);
}

// True for the codes of requests that carry no operands.
constexpr bool IsBareRequest(uint8_t code) {
  switch (code) {
    case kReqModemControlA:
    case kReqModemControlB:
    case kReqModemControlC:
    case kReqModemControlD:
    case kReqPurgeTransmit:
    case kReqPurgeReceive:
    case kReqClosePort:
      return true;
    default:
      return false;
  }
}

// Modem control A to D, the purges and the close: the code alone.
inline int EncodeBareRequest(uint8_t code, std::span<uint8_t> out) {
  if (!IsBareRequest(code) || out.empty()) return -1;
  out[0] = code;
  return 1;
}

// --- reply parser (driver side) ---
enum class ReplyKind : uint8_t {
  kConnected,
  kOpenFailed,
  kModemStatus,
  kSent,
  kClosed,
  kStop,
  kUnknown,  // a byte that is no reply code; the parser steps over it alone
};

struct Reply {
  ReplyKind kind = ReplyKind::kUnknown;
  uint8_t code = 0;
  uint8_t modem_status = 0;  // kModemStatus
  uint32_t count = 0;        // kSent
};

struct ReplyParse {
  size_t consumed = 0;  // 0: the bytes end inside a reply; read more and call again
  Reply reply;
};

// Takes the first reply from `bytes`. ControlRead is a byte stream, so a reply may arrive in
// pieces: a cut reply consumes nothing.
inline ReplyParse ParseReply(std::span<const uint8_t> bytes) {
  ReplyParse r;
  if (bytes.empty()) return r;
  r.reply.code = bytes[0];
  switch (bytes[0]) {
    case kRepConnected: r.reply.kind = ReplyKind::kConnected; break;
    case kRepOpenFailed: r.reply.kind = ReplyKind::kOpenFailed; break;
    case kRepClosed: r.reply.kind = ReplyKind::kClosed; break;
    case kRepStop: r.reply.kind = ReplyKind::kStop; break;
    case kRepModemStatus:
      if (bytes.size() < kRepModemStatusSize) return r;
      r.reply.kind = ReplyKind::kModemStatus;
      r.reply.modem_status = bytes[1];
      r.consumed = kRepModemStatusSize;
      return r;
    case kRepSent:
      if (bytes.size() < kRepSentSize) return r;
      r.reply.kind = ReplyKind::kSent;
      r.reply.count = GetU32(bytes.data() + 1);
      r.consumed = kRepSentSize;
      return r;
    default: r.reply.kind = ReplyKind::kUnknown; break;
  }
  r.consumed = 1;
  return r;
}

}  // namespace orvi::channel
