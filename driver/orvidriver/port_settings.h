#pragma once
// What the service hears about a port's line: the rate, the line format and the DTR and RTS
// lines, and the requests that carry each change. Pure functions over values; no I/O.
//
// Serial-port rules kept here: an open raises DTR and RTS unless the rate is 0; a rate of 0
// drops both lines and is never sent as a rate (RFC 2217 reads a rate of 0 as a question);
// leaving rate 0 raises them again.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orvi::driver {

struct LineFormat {
  uint8_t data_bits = 8;
  uint8_t stop_code = 0;  // channel::kStopBitsOne or two stop bits
  uint8_t parity = 0;     // channel::kParityNone .. kParitySpace
  bool operator==(const LineFormat&) const = default;
};

struct SerialSettings {
  uint32_t baud = 0;
  LineFormat format;
  bool operator==(const SerialSettings&) const = default;
};

// Data size and parity asked for through the preload library; a pty keeps neither.
struct FormatOverride {
  bool set = false;
  uint8_t data_bits = 8;
  uint8_t parity = 0;
};

// The settings an application's termios asks for: `cflag` and the output rate in bits per
// second (as TCGETS2 reports it). An override replaces data size and parity.
SerialSettings SettingsFromTermios(uint32_t cflag, uint32_t output_rate,
                                   const FormatOverride& override_format);

// The preload library's view of the same cflag bits: data bits 5 to 8 and a parity code.
FormatOverride FormatFromCflag(uint32_t cflag);
// Puts a data size and parity back into a cflag (for the application's tcgetattr).
uint32_t ApplyFormatToCflag(uint32_t cflag, uint8_t data_bits, uint8_t parity);

struct ModemLines {
  bool dtr = false;
  bool rts = false;
  bool operator==(const ModemLines&) const = default;
};

// What one session has told the service so far. Starts empty with each session.
struct LineState {
  bool settings_sent = false;
  SerialSettings sent;          // rate and format last sent (rate as last sent, never 0)
  bool format_sent = false;
  bool rate_seen = false;
  uint32_t last_rate = 0;       // the rate last observed, 0 included
  ModemLines lines;             // DTR and RTS as the service last heard them
};

// Room for the longest batch: open (11) + rate (5) + format (4) + four modem requests.
inline constexpr size_t kMaxRequestBatch = 32;

class RequestBatch {
 public:
  bool Append(std::span<const uint8_t> bytes);
  bool AppendCode(uint8_t code);
  std::span<const uint8_t> bytes() const { return {bytes_.data(), size_}; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // False when something did not fit or could not be encoded; the batch is then not to be sent.
  bool ok() const { return ok_; }
  void Fail() { ok_ = false; }

 private:
  std::array<uint8_t, kMaxRequestBatch> bytes_{};
  size_t size_ = 0;
  bool ok_ = true;
};

// The start of a session: ReqOpenPort, the settings in force, and DTR and RTS raised as a
// serial port's open does (not while the rate is 0). `state` must be fresh.
RequestBatch OpenRequests(std::string_view port_name, const SerialSettings& now, LineState& state);

// The requests that bring the service from `state` to `now`; empty when nothing changed.
RequestBatch SettingsRequests(const SerialSettings& now, LineState& state);

// DTR and RTS as the application sets them: ReqModemControlA/B for DTR on/off, C/D for RTS
// on/off, only for the lines that change.
RequestBatch ModemLineRequests(ModemLines wanted, LineState& state);

}  // namespace orvi::driver
