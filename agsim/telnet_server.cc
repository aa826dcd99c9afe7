/*
 * Implements the server side of Telnet for a line. Receive parses client bytes into data for the
 * line and answers option negotiation, using us_ for our own options and him_ for the client's,
 * with the RFC 1143 states. Subnegotiations are collected into sb_ and then record the terminal
 * type or speed, or run an RFC 2217 com port command against LineControl. Replies are written into
 * the caller's to_client vector. The parse state lasts across calls, so a command split between
 * two reads is completed on the next one.
 */
#include "agsim/telnet_server.h"

#include <utility>

namespace orvi::agsim {

using namespace telnet;

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kTtypeIs = 0;
constexpr uint8_t kTtypeSend = 1;

// Writes a three-byte command of the form IAC verb option.
void Put3(std::vector<uint8_t>& out, uint8_t verb, uint8_t option) {
  out.push_back(kIac);
  out.push_back(verb);
  out.push_back(option);
}

// IAC SB option <value with 255 doubled> IAC SE
void PutSb(std::vector<uint8_t>& out, uint8_t option, std::span<const uint8_t> value) {
  out.push_back(kIac);
  out.push_back(kSb);
  out.push_back(option);
  for (uint8_t b : value) {
    out.push_back(b);
    if (b == kIac) out.push_back(kIac);
  }
  out.push_back(kIac);
  out.push_back(kSe);
}

}  // namespace

TelnetServer::TelnetServer(LineControl& line, std::string signature)
    : line_(line), signature_(std::move(signature)) {}

bool TelnetServer::AcceptLocal(uint8_t option) {
  // Options the server agrees to perform itself when the client sends DO.
  return option == kBinary || option == kEcho || option == kSga || option == kComPort;
}

bool TelnetServer::AcceptRemote(uint8_t option) {
  // Options the server lets the client perform when the client sends WILL.
  return option == kBinary || option == kSga || option == kTerminalType || option == kTerminalSpeed ||
         option == kComPort;
}

// Com port commands are accepted once either side has agreed to the option.
bool TelnetServer::ComPortEnabled() const { return us_[kComPort] == kYes || him_[kComPort] == kYes; }

void TelnetServer::Start(std::vector<uint8_t>& to_client) {
  // Each offer is marked kWantYes so the client's agreement completes it without a reply; for
  // example, DO ECHO then moves us_[kEcho] to kYes and nothing is sent back.
  for (uint8_t option : {kEcho, kSga}) {
    us_[option] = kWantYes;
    Put3(to_client, kWill, option);
  }
  him_[kSga] = kWantYes;
  Put3(to_client, kDo, kSga);
  us_[kBinary] = kWantYes;
  Put3(to_client, kWill, kBinary);
  him_[kBinary] = kWantYes;
  Put3(to_client, kDo, kBinary);
}

void TelnetServer::EncodeData(std::span<const uint8_t> data, std::vector<uint8_t>& to_client) {
  for (uint8_t b : data) {
    to_client.push_back(b);
    // A data byte of 255 is doubled so the client does not read it as IAC.
    if (b == kIac) to_client.push_back(kIac);
  }
}

void TelnetServer::Receive(std::span<const uint8_t> in, std::vector<uint8_t>& to_line,
                           std::vector<uint8_t>& to_client) {
  for (uint8_t c : in) {
    switch (state_) {
      case Parse::kCr:
        // NVT: a CR the client sends outside binary mode is followed by NUL or LF; the NUL is
        // padding, not data.
        state_ = Parse::kData;
        // After a CR, a NUL is dropped and any other byte is handled as ordinary data: "A CR NUL
        // B" reaches the line as "A CR B", while "CR LF" passes through whole.
        if (c == 0) break;
        [[fallthrough]];
      case Parse::kData:
        if (c == kIac) {
          state_ = Parse::kIac;
        } else {
          to_line.push_back(c);
          // In binary mode a CR is plain data and no NUL follows it.
          if (c == kCr && him_[kBinary] != kYes) state_ = Parse::kCr;
        }
        break;
      case Parse::kIac:
        switch (c) {
          case kIac:
            // IAC IAC stands for one data byte of 255.
            to_line.push_back(kIac);
            state_ = Parse::kData;
            break;
          case kWill:
            state_ = Parse::kWill;
            break;
          case kWont:
            state_ = Parse::kWont;
            break;
          case kDo:
            state_ = Parse::kDo;
            break;
          case kDont:
            state_ = Parse::kDont;
            break;
          case kSb:
            sb_len_ = 0;
            sb_overflow_ = false;
            state_ = Parse::kSb;
            break;
          default:  // NOP, GA, AYT, ... carry nothing for a serial line
            state_ = Parse::kData;
            break;
        }
        break;
      case Parse::kWill:
      case Parse::kWont:
      case Parse::kDo:
      case Parse::kDont: {
        uint8_t verb = state_ == Parse::kWill ? kWill : state_ == Parse::kWont ? kWont : state_ == Parse::kDo ? kDo : kDont;
        // The state is reset before Command so the next byte is parsed as data again.
        state_ = Parse::kData;
        Command(verb, c, to_client);
        break;
      }
      case Parse::kSb:
        if (c == kIac) {
          state_ = Parse::kSbIac;
        } else if (sb_len_ < sb_.size()) {
          sb_[sb_len_++] = c;
        } else {
          // A subnegotiation longer than sb_ is still read to its end, then ignored as a whole.
          sb_overflow_ = true;
        }
        break;
      case Parse::kSbIac:
        if (c == kIac) {
          if (sb_len_ < sb_.size()) {
            sb_[sb_len_++] = kIac;
          } else {
            sb_overflow_ = true;
          }
          state_ = Parse::kSb;
        } else if (c == kSe) {
          state_ = Parse::kData;
          Subnegotiation(to_client);
        } else {
          // A command inside a subnegotiation ends it (the client forgot IAC SE); the command
          // itself is then taken as one after IAC.
          Subnegotiation(to_client);
          state_ = Parse::kIac;
          // The byte is parsed again with the state set to kIac, which handles IAC IAC or a new
          // command.
          uint8_t one = c;
          Receive(std::span<const uint8_t>(&one, 1), to_line, to_client);
        }
        break;
    }
  }
}

void TelnetServer::Command(uint8_t verb, uint8_t option, std::vector<uint8_t>& to_client) {
  // RFC 1143 without the queue: we never change our mind while a request is open.
  if (verb == kWill || verb == kWont) {
    // WILL and WONT concern the client's side of an option; DO and DONT concern ours.
    OptionState& s = him_[option];
    if (verb == kWill) {
      switch (s) {
        case kNo:
          if (AcceptRemote(option)) {
            s = kYes;
            Put3(to_client, kDo, option);
            RequestAfterAgreement(option, to_client);
          } else {
            // A refused option is answered with DONT, and the state stays kNo.
            Put3(to_client, kDont, option);
          }
          break;
        case kYes:
          break;
        case kWantNo:
          s = kNo;
          break;
        case kWantYes:
          s = kYes;
          // The client agreed to an option we asked for, so its follow-up request is sent as well.
          RequestAfterAgreement(option, to_client);
          break;
      }
    } else {
      switch (s) {
        case kNo:
          break;
        case kYes:
          s = kNo;
          // A disabled option is acknowledged only if it was enabled, which avoids an endless
          // exchange of refusals.
          Put3(to_client, kDont, option);
          break;
        case kWantNo:
        case kWantYes:
          // A WONT ends our own open request, so no reply is sent.
          s = kNo;
          break;
      }
    }
    return;
  }
  OptionState& s = us_[option];
  if (verb == kDo) {
    switch (s) {
      case kNo:
        if (AcceptLocal(option)) {
          s = kYes;
          Put3(to_client, kWill, option);
        } else {
          Put3(to_client, kWont, option);
        }
        break;
      case kYes:
        break;
      case kWantNo:
        s = kNo;
        break;
      case kWantYes:
        s = kYes;
        break;
    }
  } else {
    switch (s) {
      case kNo:
        break;
      case kYes:
        s = kNo;
        Put3(to_client, kWont, option);
        break;
      case kWantNo:
      case kWantYes:
        s = kNo;
        break;
    }
  }
}

void TelnetServer::RequestAfterAgreement(uint8_t option, std::vector<uint8_t>& to_client) {
  if (option == kTerminalType || option == kTerminalSpeed) {
    const uint8_t send[] = {kTtypeSend};
    // Terminal type and terminal speed share the SEND and IS subcommand codes, so one request
    // serves both.
    PutSb(to_client, option, send);
  }
}

void TelnetServer::Subnegotiation(std::vector<uint8_t>& to_client) {
  // Overflowing or empty subnegotiations carry nothing usable and are dropped.
  if (sb_overflow_ || sb_len_ == 0) return;
  std::span<const uint8_t> sb(sb_.data(), sb_len_);
  uint8_t option = sb[0];
  if ((option == kTerminalType || option == kTerminalSpeed) && sb.size() >= 2 && sb[1] == kTtypeIs &&
      him_[option] == kYes) {
    std::string text;
    for (uint8_t b : sb.subspan(2)) {
      // Only printable ASCII is kept: IS "vt100" followed by a control byte is stored as "vt100".
      if (b >= ' ' && b <= '~') text.push_back(static_cast<char>(b));
    }
    (option == kTerminalType ? terminal_type_ : terminal_speed_) = std::move(text);
    return;
  }
  // The option byte is stripped, so ComPortCommand sees the command byte first.
  if (option == kComPort && ComPortEnabled()) ComPortCommand(sb.subspan(1), to_client);
}

void TelnetServer::ComPortCommand(std::span<const uint8_t> sb, std::vector<uint8_t>& to_client) {
  if (sb.empty()) return;
  const uint8_t command = sb[0];
  std::span<const uint8_t> value = sb.subspan(1);
  // The server's code for a command is the client's code plus kServerOffset; the replies below use
  // it.
  const uint8_t reply_code = static_cast<uint8_t>(command + kServerOffset);
  auto reply1 = [&](uint8_t v) {
    const uint8_t body[] = {reply_code, v};
    PutSb(to_client, kComPort, body);
  };
  switch (command) {
    case kSignature: {
      // A client that sends its own signature wants no answer; an empty one asks for ours.
      if (!value.empty()) return;
      std::vector<uint8_t> body{reply_code};
      body.insert(body.end(), signature_.begin(), signature_.end());
      PutSb(to_client, kComPort, body);
      break;
    }
    case kSetBaudRate: {
      if (value.size() != 4) return;
      // The rate is four bytes, most significant first: 00 00 25 80 gives 9600. The reply carries
      // the rate the line reports back, not necessarily the one requested.
      uint32_t rate = (uint32_t{value[0]} << 24) | (uint32_t{value[1]} << 16) | (uint32_t{value[2]} << 8) | value[3];
      uint32_t now = line_.SetBaudRate(rate);
      const uint8_t body[] = {reply_code, static_cast<uint8_t>(now >> 24), static_cast<uint8_t>(now >> 16),
                              static_cast<uint8_t>(now >> 8), static_cast<uint8_t>(now)};
      PutSb(to_client, kComPort, body);
      break;
    }
    case kSetDataSize:
      if (value.size() != 1) return;
      reply1(line_.SetDataSize(value[0]));
      break;
    case kSetParity:
      if (value.size() != 1) return;
      reply1(line_.SetParity(value[0]));
      break;
    case kSetStopSize:
      if (value.size() != 1) return;
      reply1(line_.SetStopSize(value[0]));
      break;
    case kSetControl:
      // Control values above 19 are ignored without a reply.
      if (value.size() != 1 || value[0] > 19) return;
      reply1(line_.SetControl(value[0]));
      break;
    case kFlowControlSuspend:
      // FlowSuspended reports this flag, and while it is set StreamSession stops reading the line.
      suspended_ = true;
      break;
    case kFlowControlResume:
      suspended_ = false;
      break;
    case kSetLineStateMask:
      if (value.size() != 1) return;
      linestate_mask_ = value[0];
      reply1(linestate_mask_);
      break;
    case kSetModemStateMask:
      if (value.size() != 1) return;
      modem_mask_ = value[0];
      reply1(modem_mask_);
      break;
    case kPurgeData:
      // Purge values outside the receive-to-both range are ignored without a reply.
      if (value.size() != 1 || value[0] < kPurgeReceive || value[0] > kPurgeBoth) return;
      line_.Purge(value[0]);
      reply1(value[0]);
      break;
    default:  // notifications from the client, server codes, unknown commands
      break;
  }
}

void TelnetServer::ModemStateChanged(uint8_t before, uint8_t now, std::vector<uint8_t>& to_client) {
  if (!ComPortEnabled()) return;
  // Only the modem line bits count; the delta bits are computed here from what changed.
  const uint8_t changed = static_cast<uint8_t>((before ^ now) & kModemLines);
  if (changed == 0) return;
  uint8_t delta = 0;
  if (changed & kModemCts) delta |= 0x01;
  if (changed & kModemDsr) delta |= 0x02;
  // RI sets its delta bit only when it goes from on to off.
  if ((changed & kModemRi) && !(now & kModemRi)) delta |= 0x04;  // trailing edge only
  if (changed & kModemDcd) delta |= 0x08;
  // The value combines the current lines with the delta bits, masked by the client's modem state
  // mask. For example, CTS turning on with a full mask sends the CTS bit plus 0x01.
  const uint8_t value = static_cast<uint8_t>(((now & kModemLines) | delta) & modem_mask_);
  // Nothing is sent if every change falls outside the mask.
  if (((changed | delta) & modem_mask_) == 0) return;
  const uint8_t body[] = {static_cast<uint8_t>(kNotifyModemState + kServerOffset), value};
  PutSb(to_client, kComPort, body);
}

}  // namespace orvi::agsim
