#pragma once
// One emulated serial line at run time: its configuration, its backend, its settings and modem
// lines, and who holds it. A line serves one client at a time, whichever way it came in.
//
// Used by the daemon's single thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "agsim/backend.h"
#include "agsim/config.h"
#include "agsim/serial_state.h"

namespace orvi::agsim {

// What holds a line: a client's session.
class LineHolder {
 public:
  // True when the client has hung up (or reset) though the loop has not handled that yet.
  virtual bool ClientGone() const = 0;
  // Handles that end now as the loop would: what the client sent before it left goes its usual
  // way, then the line is released.
  virtual void EndNow() = 0;

 protected:
  ~LineHolder() = default;
};

class Line final : public LineControl {
 public:
  Line(LineConfig config, std::unique_ptr<Backend> backend);

  const LineConfig& config() const { return config_; }
  // Run-time knobs (state, login, drop_after, delay_ms) from a reloaded file.
  void UpdateKnobs(const LineConfig& from);

  bool InUse() const { return holder_ != nullptr; }
  // Listed busy: configured busy or held by a client.
  bool Busy() const { return config_.busy || InUse(); }

  // True when a client may take the line now. A holder whose client has already left is
  // ended first, so a client that reconnects at once is not turned away by its own last
  // connection.
  bool FreeNow();
  // 0: `holder` has the line, DTR and RTS raised; -22 busy; -1 the backend failed (`error`).
  int Take(LineHolder* holder, std::string* error);
  void Release(const LineHolder* holder);

  Backend& backend() { return *backend_; }
  const SerialSettings& settings() const { return settings_; }

  uint32_t SetBaudRate(uint32_t rate) override;
  uint8_t SetDataSize(uint8_t bits) override;
  uint8_t SetParity(uint8_t parity) override;
  uint8_t SetStopSize(uint8_t stop) override;
  uint8_t SetControl(uint8_t value) override;
  void Purge(uint8_t which) override;
  uint8_t ModemState() const override;

 private:
  void Apply() { backend_->Apply(settings_); }

  LineConfig config_;
  std::unique_ptr<Backend> backend_;
  SerialSettings settings_;
  LineHolder* holder_ = nullptr;
};

}  // namespace orvi::agsim
