/*
 * Holds one emulated serial port: its configuration, backend, current settings and at most one
 * holder. A holder Take()s the line, which opens the backend and raises DTR and RTS, and
 * Release()s it, which closes the backend; FreeNow lets a newcomer claim a line whose holder's
 * client is already gone. The setters check their range, store and Apply; an out-of-range value
 * leaves the setting as it was and returns the current one.
 */
#include "agsim/line.h"

#include "agsim/log.h"

namespace orvi::agsim {

Line::Line(LineConfig config, std::unique_ptr<Backend> backend)
    : config_(std::move(config)), backend_(std::move(backend)) {
  // Apply runs once at construction, so the default settings are in force before any setter is
  // called.
  Apply();
}

// Only the run-time knobs change; ports, backend and in_use stay as they were at construction.
void Line::UpdateKnobs(const LineConfig& from) {
  config_.busy = from.busy;
  config_.login = from.login;
  config_.drop_after = from.drop_after;
  config_.drop_with = from.drop_with;
  config_.delay_ms = from.delay_ms;
}

bool Line::FreeNow() {
  // A holder whose client has gone is ended before the check, so a line whose client left
  // unnoticed counts as free.
  if (holder_ != nullptr && holder_->ClientGone()) {
    LogInfo("%s/%s: its client left before the next one came; freed now", config_.server.c_str(),
            config_.specific.c_str());
    holder_->EndNow();
  }
  return !Busy();
}

int Line::Take(LineHolder* holder, std::string* error) {
  // -22 means held by another client and -1 means the backend failed to open; the holder is
  // recorded only after both checks pass.
  if (!FreeNow()) return -22;
  if (backend_->Open(error) != 0) return -1;
  holder_ = holder;
  // Opening a port raises DTR and RTS.
  settings_.dtr = true;
  settings_.rts = true;
  settings_.brk = false;
  return 0;
}

void Line::Release(const LineHolder* holder) {
  // A release from anyone but the current holder is ignored, so a stale session cannot free a line
  // another client holds.
  if (holder_ != holder) return;
  holder_ = nullptr;
  backend_->Close();
}

uint32_t Line::SetBaudRate(uint32_t rate) {
  // A rate of 0 is a query: nothing changes and the current rate is returned.
  if (rate != 0) {
    settings_.baud_rate = rate;
    Apply();
  }
  return settings_.baud_rate;
}

uint8_t Line::SetDataSize(uint8_t bits) {
  // Example: 9 bits is rejected and the previous size, 8 by default or whatever was last set, is
  // returned.
  if (bits >= 5 && bits <= 8) {
    settings_.data_size = bits;
    Apply();
  }
  return settings_.data_size;
}

uint8_t Line::SetParity(uint8_t parity) {
  if (parity >= kParityNone && parity <= kParitySpace) {
    settings_.parity = parity;
    Apply();
  }
  return settings_.parity;
}

uint8_t Line::SetStopSize(uint8_t stop) {
  if (stop >= 1 && stop <= 3) {
    settings_.stop_size = stop;
    Apply();
  }
  return settings_.stop_size;
}

uint8_t Line::SetControl(uint8_t value) {
  // Values 0, 4, 7, 10 and 13 only report state; 7 returns 8 when DTR is up, else 9. Only the flow
  // values 1 to 3 call Apply; break, DTR, RTS and inbound flow are just stored. Any value above 19
  // changes nothing and returns the flow setting.
  switch (value) {
    case 0:
      return settings_.flow;
    case 1:
    case 2:
    case 3:
      settings_.flow = value;
      Apply();
      return value;
    case 4:
      return settings_.brk ? 5 : 6;
    case 5:
    case 6:
      settings_.brk = value == 5;
      return value;
    case 7:
      return settings_.dtr ? 8 : 9;
    case 8:
    case 9:
      settings_.dtr = value == 8;
      return value;
    case 10:
      return settings_.rts ? 11 : 12;
    case 11:
    case 12:
      settings_.rts = value == 11;
      return value;
    case 13:
      return settings_.inbound_flow;
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
      settings_.inbound_flow = value;
      return value;
    default:
      return settings_.flow;
  }
}

void Line::Purge(uint8_t which) { backend_->Purge(which); }

// The backend derives the modem lines from the current settings, so raising DTR or RTS through
// SetControl shows here at once.
uint8_t Line::ModemState() const { return backend_->ModemState(settings_); }

}  // namespace orvi::agsim
