#pragma once
// The server side of a Telnet connection to a line (RFC 854/855, option negotiation after
// RFC 1143, RFC 2217 COM-PORT-OPTION). No I/O: bytes from the client go in, line data and
// bytes for the client come out; line control goes to a LineControl.
//
// One engine per connection, used by one thread.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "agsim/serial_state.h"

namespace orvi::agsim {

namespace telnet {
inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kSe = 240;

inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kEcho = 1;
inline constexpr uint8_t kSga = 3;
inline constexpr uint8_t kTerminalType = 24;
inline constexpr uint8_t kTerminalSpeed = 32;
inline constexpr uint8_t kComPort = 44;

// COM-PORT-OPTION commands as the client sends them; the server answers with +100.
inline constexpr uint8_t kSignature = 0;
inline constexpr uint8_t kSetBaudRate = 1;
inline constexpr uint8_t kSetDataSize = 2;
inline constexpr uint8_t kSetParity = 3;
inline constexpr uint8_t kSetStopSize = 4;
inline constexpr uint8_t kSetControl = 5;
inline constexpr uint8_t kNotifyLineState = 6;
inline constexpr uint8_t kNotifyModemState = 7;
inline constexpr uint8_t kFlowControlSuspend = 8;
inline constexpr uint8_t kFlowControlResume = 9;
inline constexpr uint8_t kSetLineStateMask = 10;
inline constexpr uint8_t kSetModemStateMask = 11;
inline constexpr uint8_t kPurgeData = 12;
inline constexpr uint8_t kServerOffset = 100;
}  // namespace telnet

class TelnetServer {
 public:
  // `signature` answers a SIGNATURE request (RFC 2217 command 0).
  TelnetServer(LineControl& line, std::string signature);

  // The server's opening offers: WILL ECHO, WILL SUPPRESS-GO-AHEAD, DO SUPPRESS-GO-AHEAD,
  // WILL BINARY, DO BINARY, as a terminal server in character mode sends them.
  void Start(std::vector<uint8_t>& to_client);

  // Takes bytes from the client: line data is appended to `to_line`, negotiation answers and
  // COM port replies to `to_client`.
  void Receive(std::span<const uint8_t> in, std::vector<uint8_t>& to_line, std::vector<uint8_t>& to_client);

  // Line data for the client, with every 255 doubled.
  static void EncodeData(std::span<const uint8_t> data, std::vector<uint8_t>& to_client);

  // Sends NOTIFY-MODEMSTATE when the COM port option is on and the modem-state mask lets a
  // changed line through: the state with the delta bits of the lines that changed.
  void ModemStateChanged(uint8_t before, uint8_t now, std::vector<uint8_t>& to_client);

  bool ComPortEnabled() const;
  bool LocalEnabled(uint8_t option) const { return us_[option] == kYes; }
  bool RemoteEnabled(uint8_t option) const { return him_[option] == kYes; }
  // RFC 2217 FLOWCONTROL-SUSPEND: the client wants no line data for now.
  bool FlowSuspended() const { return suspended_; }
  const std::string& TerminalType() const { return terminal_type_; }
  const std::string& TerminalSpeed() const { return terminal_speed_; }
  uint8_t ModemStateMask() const { return modem_mask_; }

  // Longest subnegotiation kept; longer ones are ignored whole.
  static constexpr size_t kMaxSubnegotiation = 64;

 private:
  enum OptionState : uint8_t { kNo = 0, kYes, kWantNo, kWantYes };
  enum class Parse { kData, kIac, kWill, kWont, kDo, kDont, kSb, kSbIac, kCr };

  void Command(uint8_t verb, uint8_t option, std::vector<uint8_t>& to_client);
  void Subnegotiation(std::vector<uint8_t>& to_client);
  void ComPortCommand(std::span<const uint8_t> sb, std::vector<uint8_t>& to_client);
  void RequestAfterAgreement(uint8_t option, std::vector<uint8_t>& to_client);
  static bool AcceptLocal(uint8_t option);
  static bool AcceptRemote(uint8_t option);

  LineControl& line_;
  std::string signature_;
  std::array<OptionState, 256> us_{};
  std::array<OptionState, 256> him_{};
  Parse state_ = Parse::kData;
  std::array<uint8_t, kMaxSubnegotiation> sb_{};
  size_t sb_len_ = 0;
  bool sb_overflow_ = false;
  bool suspended_ = false;
  uint8_t modem_mask_ = 255;
  uint8_t linestate_mask_ = 0;
  std::string terminal_type_;
  std::string terminal_speed_;
};

}  // namespace orvi::agsim
