/*
 * Turns termios settings and DTR/RTS wishes into request bytes for the service. The LineState it
 * is given records what the service has already heard, so that only changes go out. OpenRequests,
 * SettingsRequests and ModemLineRequests each fill one fixed-size RequestBatch and update that
 * state. A rate of 0 drops both lines and is never sent, and leaving rate 0 raises them again.
 */
#include "driver/orvidriver/port_settings.h"

#include <termios.h>

#include <cstring>

#include "contracts/driver_channel.h"

namespace orvi::driver {

namespace ch = orvi::channel;

namespace {

uint8_t DataBitsOf(uint32_t cflag) {
  // Any CSIZE value other than CS5, CS6 or CS7 reads as 8 data bits.
  switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
  }
}

uint8_t ParityOf(uint32_t cflag) {
  if ((cflag & PARENB) == 0) return ch::kParityNone;
  const bool odd = (cflag & PARODD) != 0;
  // With CMSPAR the parity bit is fixed: PARODD makes it mark, its absence makes it space.
  if ((cflag & CMSPAR) != 0) return odd ? ch::kParityMark : ch::kParitySpace;
  return odd ? ch::kParityOdd : ch::kParityEven;
}

void AppendLine(RequestBatch& batch, bool on, uint8_t on_code, uint8_t off_code) {
  batch.AppendCode(on ? on_code : off_code);
}

void ChangeLines(ModemLines wanted, LineState& state, RequestBatch& batch) {
  if (wanted.dtr != state.lines.dtr) {
    AppendLine(batch, wanted.dtr, ch::kReqModemControlA, ch::kReqModemControlB);
  }
  if (wanted.rts != state.lines.rts) {
    AppendLine(batch, wanted.rts, ch::kReqModemControlC, ch::kReqModemControlD);
  }
  // The state takes the wanted lines even if an append failed; the batch is then marked failed.
  state.lines = wanted;
}

void AppendSettings(const SerialSettings& now, LineState& state, RequestBatch& batch) {
  // Taken before last_rate is overwritten below, so it describes the previous observation: last 0,
  // now 9600 sends the rate and then raises DTR and RTS at the end.
  const bool was_hung_up = state.rate_seen && state.last_rate == 0;
  // Only on entering rate 0; on a fresh state the lines are already down, so ChangeLines appends
  // nothing.
  if (now.baud == 0 && !(state.rate_seen && state.last_rate == 0)) {
    ChangeLines({false, false}, state, batch);
  }
  if (now.baud != 0 && (!state.settings_sent || state.sent.baud != now.baud)) {
    std::array<uint8_t, 1 + ch::kBaudRateOperandSize> b;
    const int n = ch::EncodeSetBaudRate(now.baud, b);
    if (n < 0) batch.Fail();
    else batch.Append({b.data(), static_cast<size_t>(n)});
    state.sent.baud = now.baud;
    state.settings_sent = true;
  }
  // The format goes out even at rate 0; only the rate itself is withheld then.
  if (!state.format_sent || !(state.sent.format == now.format)) {
    std::array<uint8_t, 1 + ch::kLineFormatOperandSize> b;
    const int n = ch::EncodeSetLineFormat(now.format.data_bits, now.format.stop_code,
                                          now.format.parity, b);
    if (n < 0) batch.Fail();
    else batch.Append({b.data(), static_cast<size_t>(n)});
    state.sent.format = now.format;
    state.format_sent = true;
  }
  if (now.baud != 0 && was_hung_up) ChangeLines({true, true}, state, batch);
  state.rate_seen = true;
  state.last_rate = now.baud;
}

}  // namespace

bool RequestBatch::Append(std::span<const uint8_t> bytes) {
  // Written as a subtraction so it cannot overflow while size_ stays within capacity; an oversized
  // append copies nothing and fails the whole batch.
  if (bytes.size() > bytes_.size() - size_) {
    ok_ = false;
    return false;
  }
  std::memcpy(bytes_.data() + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
  return true;
}

bool RequestBatch::AppendCode(uint8_t code) {
  const uint8_t b[1] = {code};
  return Append(b);
}

SerialSettings SettingsFromTermios(uint32_t cflag, uint32_t output_rate,
                                   const FormatOverride& override_format) {
  SerialSettings s;
  s.baud = output_rate;
  s.format.stop_code = (cflag & CSTOPB) != 0 ? 1 : ch::kStopBitsOne;
  if (override_format.set) {
    s.format.data_bits = override_format.data_bits;
    s.format.parity = override_format.parity;
  } else {
    s.format.data_bits = DataBitsOf(cflag);
    s.format.parity = ParityOf(cflag);
  }
  return s;
}

FormatOverride FormatFromCflag(uint32_t cflag) {
  FormatOverride f;
  f.set = true;
  f.data_bits = DataBitsOf(cflag);
  f.parity = ParityOf(cflag);
  return f;
}

uint32_t ApplyFormatToCflag(uint32_t cflag, uint8_t data_bits, uint8_t parity) {
  // Unknown data sizes become CS8, and unknown parity codes leave parity off.
  cflag &= ~static_cast<uint32_t>(CSIZE | PARENB | PARODD | CMSPAR);
  switch (data_bits) {
    case 5: cflag |= CS5; break;
    case 6: cflag |= CS6; break;
    case 7: cflag |= CS7; break;
    default: cflag |= CS8; break;
  }
  switch (parity) {
    case ch::kParityOdd: cflag |= PARENB | PARODD; break;
    case ch::kParityEven: cflag |= PARENB; break;
    case ch::kParityMark: cflag |= PARENB | PARODD | CMSPAR; break;
    case ch::kParitySpace: cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  return cflag;
}

RequestBatch OpenRequests(std::string_view port_name, const SerialSettings& now,
                          LineState& state) {
  RequestBatch batch;
  std::array<uint8_t, 2 + ch::kMaxPortNameChars> open;
  const int n = ch::EncodeOpenPort(port_name, open);
  // A name that cannot be encoded gives a failed, empty batch and leaves state untouched.
  if (n < 0) {
    batch.Fail();
    return batch;
  }
  batch.Append({open.data(), static_cast<size_t>(n)});
  // As far as the service knows, both lines are down before the open.
  state = LineState{};
  // On the fresh state was_hung_up is false, so DTR and RTS are raised by the next line, not by
  // AppendSettings.
  AppendSettings(now, state, batch);
  if (now.baud != 0) ChangeLines({true, true}, state, batch);
  return batch;
}

RequestBatch SettingsRequests(const SerialSettings& now, LineState& state) {
  RequestBatch batch;
  AppendSettings(now, state, batch);
  return batch;
}

RequestBatch ModemLineRequests(ModemLines wanted, LineState& state) {
  RequestBatch batch;
  ChangeLines(wanted, state, batch);
  return batch;
}

}  // namespace orvi::driver
