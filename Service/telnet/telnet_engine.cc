/*
 * Decodes the server's Telnet stream in a byte-by-byte state machine whose state (parser_, sub_,
 * sub_len_) lasts between calls, so the next receive finishes a command that was split. Data bytes
 * go to line_out, with IAC IAC made one 255, and option commands are answered into send_out. Per
 * option, option_state_ records who sent WILL and DO, while pending_will_ and pending_do_ count
 * this side's requests still awaiting an answer. An answer is therefore not taken for a new
 * request and answered again.
 */
#include "Service/telnet/telnet_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Service/telnet/telnet_codes.h"

namespace orvi::telnet {
namespace {

constexpr char kTerminalType[] = "VT100";

bool AcceptedAsDo(uint8_t option) {  // the server may turn these of its options on
  return option == kOptBinary || option == kOptEcho || option == kOptSuppressGoAhead ||
         option == kOptTerminalType || option == kOptTerminalSpeed;
}

bool AcceptedAsWill(uint8_t option) {  // this side turns these on when asked; not ECHO
  return option == kOptBinary || option == kOptSuppressGoAhead ||
         option == kOptTerminalType || option == kOptTerminalSpeed;
}

bool AppendCommand(ByteBuffer& out, uint8_t verb, uint8_t option) {
  const uint8_t bytes[] = {kIac, verb, option};
  return out.Append(bytes);
}

// Saturates at 255 rather than wrapping to 0, which would make outstanding requests look settled.
void Increment(uint8_t& count) {
  if (count < 255) ++count;
}

// Answers take a count off for the reply they settle; a second one goes when both a request
// and its repeat were outstanding.
void SettleAnswer(uint8_t& pending, bool second_applies) {
  if (pending == 0) return;
  // For example, 2 outstanding with the second applying leaves 0, and without it leaves 1. With
  // none outstanding, the command is the server's own and the count stays 0.
  const uint8_t was = pending--;
  if (was > 1 && second_applies) --pending;
}

}  // namespace

bool TelnetEngine::ComPortAgreed() const {
  return (option_state_[kOptComPort] & (kServerSentWill | kServerSentDo)) != 0;
}

// A guarded send skips an option already on with nothing outstanding, or one this side already
// offered, and otherwise marks and counts the offer. An unguarded send only writes; it serves
// answers whose state the caller has set. Result: 3 bytes written, 0 when skipped, -1 when there
// is no room.
int TelnetEngine::SendWill(uint8_t option, Guard guard, ByteBuffer& send_out) {
  uint8_t& state = option_state_[option];
  if (guard == Guard::kGuarded) {
    const bool already_on = (state & kServerSentDo) && pending_will_[option] == 0;
    if (already_on || (state & kWeSentWill)) return 0;
    if (!AppendCommand(send_out, kWill, option)) return -1;
    state |= kWeSentWill;
    Increment(pending_will_[option]);
    return 3;
  }
  return AppendCommand(send_out, kWill, option) ? 3 : -1;
}

int TelnetEngine::SendDo(uint8_t option, Guard guard, ByteBuffer& send_out) {
  uint8_t& state = option_state_[option];
  if (guard == Guard::kGuarded) {
    const bool already_on = (state & kServerSentWill) && pending_do_[option] == 0;
    if (already_on || (state & kWeSentDo)) return 0;
    if (!AppendCommand(send_out, kDo, option)) return -1;
    state |= kWeSentDo;
    Increment(pending_do_[option]);
    return 3;
  }
  return AppendCommand(send_out, kDo, option) ? 3 : -1;
}

int TelnetEngine::SendWont(uint8_t option, ByteBuffer& send_out) {
  return AppendCommand(send_out, kWont, option) ? 3 : -1;
}

int TelnetEngine::SendDont(uint8_t option, ByteBuffer& send_out) {
  return AppendCommand(send_out, kDont, option) ? 3 : -1;
}

int TelnetEngine::SendOpeningOffers(ByteBuffer& send_out) {
  constexpr size_t kOffers = 9;
  // Room for all nine is checked first, so each guarded send below either writes three bytes or is
  // skipped. The result is 27 when none of the nine was sent or on before.
  if (send_out.Free() < kOffers * 3) return -1;
  const size_t before = send_out.Size();
  SendWill(kOptTerminalType, Guard::kGuarded, send_out);
  SendWill(kOptTerminalSpeed, Guard::kGuarded, send_out);
  SendDo(kOptSuppressGoAhead, Guard::kGuarded, send_out);
  SendWill(kOptSuppressGoAhead, Guard::kGuarded, send_out);
  SendDo(kOptEcho, Guard::kGuarded, send_out);
  SendDo(kOptBinary, Guard::kGuarded, send_out);
  SendWill(kOptBinary, Guard::kGuarded, send_out);
  SendDo(kOptComPort, Guard::kGuarded, send_out);
  SendWill(kOptComPort, Guard::kGuarded, send_out);
  return static_cast<int>(send_out.Size() - before);
}

void TelnetEngine::OnWill(uint8_t option, ByteBuffer& send_out) {
  uint8_t& state = option_state_[option];
  uint8_t& pending = pending_do_[option];
  // A WILL first settles an outstanding DO. If none remains and this side has sent no DO, it is
  // the server's own offer and gets DO or DONT.
  SettleAnswer(pending, (state & kServerSentWill) != 0);
  if (pending == 0 && !(state & kWeSentDo)) {
    if (AcceptedAsDo(option)) {
      state |= kWeSentDo;
      SendDo(option, Guard::kUnguarded, send_out);
    } else {
      // The refusal counts as a request, so the server's WONT reply settles it instead of being
      // taken as news.
      Increment(pending);
      SendDont(option, send_out);
    }
  }
  // Recorded as on even after a refusal: a DONT answer to WILL COM-PORT-OPTION still lets
  // the line commands flow.
  state |= kServerSentWill;
}

void TelnetEngine::OnDo(uint8_t option, ByteBuffer& send_out) {
  uint8_t& state = option_state_[option];
  uint8_t& pending = pending_will_[option];
  SettleAnswer(pending, (state & kServerSentDo) != 0);
  if (pending == 0 && !(state & kWeSentWill)) {
    if (AcceptedAsWill(option)) {
      state |= kWeSentWill;
      SendWill(option, Guard::kUnguarded, send_out);
    } else {
      Increment(pending);
      SendWont(option, send_out);
    }
  }
  state |= kServerSentDo;
}

void TelnetEngine::OnWont(uint8_t option) {
  uint8_t& state = option_state_[option];
  // WONT settles a DO or DONT this side sent; the second count is taken only when the server had
  // not already said WILL.
  SettleAnswer(pending_do_[option], (state & kServerSentWill) == 0);
  state &= static_cast<uint8_t>(~kServerSentWill);
}

void TelnetEngine::OnDont(uint8_t option) {
  uint8_t& state = option_state_[option];
  SettleAnswer(pending_will_[option], (state & kServerSentDo) == 0);
  state &= static_cast<uint8_t>(~kServerSentDo);
}

// Runs when an IAC other than a doubled one ends a subnegotiation: sub_[0] is the option, sub_[1]
// the command, and any value bytes follow.
void TelnetEngine::OnSubnegotiation(LineSettings& line, ByteBuffer& send_out) {
  if (sub_len_ < 2) return;  // no command byte: nothing to answer
  const uint8_t option = sub_[0];
  const uint8_t command = sub_[1];
  const bool will_sent = (option_state_[option] & kWeSentWill) != 0;
  if (!will_sent) return;

  if (option == kOptTerminalType && command == kSubSend) {
    uint8_t reply[4 + sizeof(kTerminalType) - 1 + 2] = {kIac, kSb, kOptTerminalType, kSubIs};
    std::memcpy(reply + 4, kTerminalType, sizeof(kTerminalType) - 1);
    reply[sizeof(reply) - 2] = kIac;
    reply[sizeof(reply) - 1] = kSe;
    send_out.Append(reply);
  } else if (option == kOptTerminalSpeed && command == kSubSend) {
    // The rate is unsigned; printed as such, never as a negative number.
    char text[24];
    // At rate 9600 the text is 9600,9600, so n is 9 and the reply is 4 + 9 + 2 = 15 bytes.
    const int n = std::snprintf(text, sizeof(text), "%u,%u", static_cast<unsigned>(line.rate),
                                static_cast<unsigned>(line.rate));
    uint8_t reply[kMaxReplySize] = {kIac, kSb, kOptTerminalSpeed, kSubIs};
    std::memcpy(reply + 4, text, static_cast<size_t>(n));
    reply[4 + n] = kIac;
    reply[5 + n] = kSe;
    send_out.Append(std::span<const uint8_t>(reply, static_cast<size_t>(6 + n)));
  } else if (option == kOptComPort && command == kComPortNotifyModemState && sub_len_ >= 3) {
    // The first value byte is kept whole, delta bits included; ModemStatusFromRemote keeps only
    // the line bits.
    line.remote_modem_state = sub_[2];
    line.remote_modem_state_reported = true;
  }
}

// This is the send_out room a byte may need. The option byte after WILL or DO may draw a
// three-byte answer. A non-IAC byte after IAC in a subnegotiation ends it and may draw a reply.
// WONT, DONT, data and a doubled 255 draw none.
size_t TelnetEngine::ReplyRoomFor(uint8_t c) const {
  switch (parser_) {
    case ParserState::kAfterWill:
    case ParserState::kAfterDo:
      return 3;
    case ParserState::kInSubnegotiationAfterIac:
      return c == kIac ? 0 : kMaxReplySize;
    default:
      return 0;
  }
}

// Decides what follows an IAC; only IAC IAC writes to line_out, and Receive has made sure of one
// free byte for it.
void TelnetEngine::HandleAfterIac(uint8_t c, size_t& line_bytes, ByteBuffer& line_out) {
  switch (c) {
    case kSb:
      sub_len_ = 0;
      parser_ = ParserState::kInSubnegotiation;
      break;
    case kWill:
      parser_ = ParserState::kAfterWill;
      break;
    case kWont:
      parser_ = ParserState::kAfterWont;
      break;
    case kDo:
      parser_ = ParserState::kAfterDo;
      break;
    case kDont:
      parser_ = ParserState::kAfterDont;
      break;
    case kIac:
      line_out.Push(kIac);
      ++line_bytes;
      parser_ = ParserState::kData;
      break;
    default:  // NOP, GA and the other commands carry nothing for the line
      parser_ = ParserState::kData;
      break;
  }
}

ReceiveResult TelnetEngine::Receive(std::span<const uint8_t> in, LineSettings& line,
                                    ByteBuffer& line_out, ByteBuffer& send_out) {
  ReceiveResult result;
  size_t i = 0;
  while (i < in.size()) {
    const uint8_t c = in[i];

    // Fast path: memchr finds the next IAC, and the plain bytes before it go over in one Append.
    // For A, B, 255, C, the run is 2 and the IAC is then handled below.
    if (parser_ == ParserState::kData && c != kIac) {
      // A run of plain data goes over as one slice.
      const uint8_t* start = in.data() + i;
      const void* iac = std::memchr(start, kIac, in.size() - i);
      const size_t run = iac ? static_cast<size_t>(static_cast<const uint8_t*>(iac) - start)
                             : in.size() - i;
      const size_t take = std::min(run, line_out.Free());
      // The run is at least one byte here, so take is 0 only when line_out is full, and i stays at
      // this byte for the next call.
      if (take == 0) {
        result.status = ReceiveStatus::kLineFull;
        break;
      }
      line_out.Append({start, take});
      result.line_bytes += take;
      i += take;
      continue;
    }

    // Room is checked before any state changes, so a byte is either handled whole or left
    // unconsumed with the parser as it was.
    if (send_out.Free() < ReplyRoomFor(c)) {
      result.status = ReceiveStatus::kSendFull;
      break;
    }
    if (parser_ == ParserState::kAfterIac && c == kIac && line_out.Free() == 0) {
      result.status = ReceiveStatus::kLineFull;
      break;
    }

    switch (parser_) {
      case ParserState::kData:  // c is IAC here
        parser_ = ParserState::kAfterIac;
        break;
      case ParserState::kAfterIac:
        HandleAfterIac(c, result.line_bytes, line_out);
        break;
      case ParserState::kAfterWill:
        OnWill(c, send_out);
        parser_ = ParserState::kData;
        break;
      case ParserState::kAfterWont:
        OnWont(c);
        parser_ = ParserState::kData;
        break;
      case ParserState::kAfterDo:
        OnDo(c, send_out);
        parser_ = ParserState::kData;
        break;
      case ParserState::kAfterDont:
        OnDont(c);
        parser_ = ParserState::kData;
        break;
      case ParserState::kInSubnegotiation:
        if (c == kIac) {
          parser_ = ParserState::kInSubnegotiationAfterIac;
        } else if (sub_len_ < sub_.size()) {
          sub_[sub_len_++] = c;
        }
        break;
      case ParserState::kInSubnegotiationAfterIac:
        if (c == kIac) {  // a doubled 255 is one value byte
          if (sub_len_ < sub_.size()) sub_[sub_len_++] = kIac;
          parser_ = ParserState::kInSubnegotiation;
          break;
        }
        OnSubnegotiation(line, send_out);
        parser_ = ParserState::kData;
        // Anything but SE ends the subnegotiation the same way and is then a command.
        if (c != kSe) HandleAfterIac(c, result.line_bytes, line_out);
        break;
    }
    ++i;
  }
  // On kLineFull or kSendFull, in[consumed] is the first byte not taken, and it must be passed
  // again once the full buffer has room.
  result.consumed = i;
  return result;
}

}  // namespace orvi::telnet
