#pragma once
// The Telnet side of one session: option negotiation, the receive parser and the answers to
// the server's subnegotiations. It does no I/O: bytes from the server go in, line data and
// the bytes to send back come out in buffers the caller owns and drains. All of its state
// (option tables, pending counts, parser) lives here, so a sequence split over two receives
// decodes as it would in one.
//
// Thread: the session's own; an engine is never shared.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "Service/telnet/byte_buffer.h"
#include "Service/telnet/line_settings.h"

namespace orvi::telnet {

// Bits of the option state table.
inline constexpr uint8_t kServerSentDo = 0x01;   // this side's option is on
inline constexpr uint8_t kWeSentWill = 0x02;
inline constexpr uint8_t kServerSentWill = 0x04;  // the server's option is on
inline constexpr uint8_t kWeSentDo = 0x08;

// Bytes a subnegotiation keeps; later bytes of a longer one are dropped.
inline constexpr size_t kSubnegotiationSize = 4;
// One receive's worth of line data: output never exceeds input.
inline constexpr size_t kTelnetReceiveSize = 1024;
inline constexpr size_t kTelnetOutputSize = 1024;
// Longest single answer: the TERMINAL-SPEED IS with two ten-digit rates.
inline constexpr size_t kMaxReplySize = 4 + 10 + 1 + 10 + 2;

enum class ParserState : uint8_t {
  kData,
  kAfterIac,
  kAfterWill,
  kAfterWont,
  kAfterDo,
  kAfterDont,
  kInSubnegotiation,
  kInSubnegotiationAfterIac,
};

enum class ReceiveStatus : uint8_t {
  kDone,      // every input byte was handled
  kLineFull,  // stopped before a data byte that did not fit the line buffer
  kSendFull,  // stopped before a byte whose answer might not fit the send buffer
};

struct ReceiveResult {
  size_t consumed = 0;    // input bytes handled; call again with the rest after draining
  size_t line_bytes = 0;  // bytes appended to the line buffer
  ReceiveStatus status = ReceiveStatus::kDone;
};

// A guarded offer is one of the session's own opening offers and keeps the tables; an
// unguarded one is an answer and just goes out.
enum class Guard : uint8_t { kUnguarded, kGuarded };

class TelnetEngine {
 public:
  // Decodes bytes from the server. Data goes to `line_out`, answers to `send_out`,
  // NOTIFY-MODEMSTATE into `line`. A byte is either handled whole or not at all: when a
  // buffer is too full the call stops before it and says which buffer.
  ReceiveResult Receive(std::span<const uint8_t> in, LineSettings& line, ByteBuffer& line_out,
                        ByteBuffer& send_out);

  // The offers made right after connecting, guarded, in their fixed order. Result: bytes
  // appended, or -1 (nothing appended, nothing recorded) when `send_out` lacks room for all.
  int SendOpeningOffers(ByteBuffer& send_out);

  // Each appends IAC verb option (3 bytes) and returns 3, 0 when a guard holds it back, or
  // -1 when `send_out` is full (then the tables are left as they were).
  int SendWill(uint8_t option, Guard guard, ByteBuffer& send_out);
  int SendDo(uint8_t option, Guard guard, ByteBuffer& send_out);
  int SendWont(uint8_t option, ByteBuffer& send_out);
  int SendDont(uint8_t option, ByteBuffer& send_out);

  // The COM port option counts as agreed once either side's option is on.
  bool ComPortAgreed() const;

  uint8_t OptionState(uint8_t option) const { return option_state_[option]; }
  uint8_t PendingDo(uint8_t option) const { return pending_do_[option]; }
  uint8_t PendingWill(uint8_t option) const { return pending_will_[option]; }
  ParserState Parser() const { return parser_; }

 private:
  // Free room in `send_out` that handling `c` in the current state may need.
  size_t ReplyRoomFor(uint8_t c) const;
  void HandleAfterIac(uint8_t c, size_t& line_bytes, ByteBuffer& line_out);
  void OnWill(uint8_t option, ByteBuffer& send_out);
  void OnWont(uint8_t option);
  void OnDo(uint8_t option, ByteBuffer& send_out);
  void OnDont(uint8_t option);
  void OnSubnegotiation(LineSettings& line, ByteBuffer& send_out);

  std::array<uint8_t, 256> option_state_{};
  std::array<uint8_t, 256> pending_do_{};
  std::array<uint8_t, 256> pending_will_{};
  ParserState parser_ = ParserState::kData;
  std::array<uint8_t, kSubnegotiationSize> sub_{};
  size_t sub_len_ = 0;
};

}  // namespace orvi::telnet
