#pragma once
// A client on one of a line's TCP ports: Telnet (with RFC 2217) or raw bytes. Optionally
// silent for a while first, optionally behind a login prompt, optionally dropped after a number
// of bytes. Holds the line for as long as it lives.
//
// Used by the daemon's single thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agsim/byte_queue.h"
#include "agsim/connection.h"
#include "agsim/line.h"
#include "agsim/login_prompt.h"
#include "agsim/telnet_server.h"
#include "platform/unique_fd.h"

namespace orvi::agsim {

struct StreamOptions {
  bool telnet = false;
  bool login = false;
  std::vector<User> users;
  uint32_t drop_after = 0;
  uint32_t delay_ms = 0;
  std::string name;  // "server/line telnet" in messages and the RFC 2217 signature
};

class StreamSession final : public Connection, public LineHolder {
 public:
  // The caller has checked that the line is free; Begin takes it.
  StreamSession(platform::UniqueFd client, Line& line, StreamOptions options, uint64_t now_ms);
  ~StreamSession() override;

  // 0 when the line was taken; else the client is to be turned away.
  int Begin(std::string* error);

  void AddWatches(PollSet& set) override;
  uint64_t WakeAt() const override { return phase_ == Phase::kDelay ? start_at_ : kNever; }
  void OnTime(uint64_t now_ms) override;
  bool Done() const override { return phase_ == Phase::kDone; }

  bool ClientGone() const override;
  void EndNow() override;

 private:
  enum class Phase { kDelay, kRunning, kDraining, kDone };
  static constexpr size_t kChunk = 4096;
  static constexpr size_t kHighWater = 16384;

  void Start();
  // Takes one chunk from the client; false when it had nothing now or the session ended.
  bool OnClientReadable();
  void OnClientWritable();
  void OnLineReadable();
  void OnLineWritable();
  void TakeClientData(std::span<const uint8_t> data);
  void PutText(const std::vector<uint8_t>& text);
  void CheckModemState();
  void Drain();
  void Finish();
  bool LoggedIn() const { return !login_ || login_->state() == LoginPrompt::State::kLoggedIn; }

  platform::UniqueFd client_;
  Line& line_;
  StreamOptions options_;
  Phase phase_ = Phase::kDelay;
  uint64_t start_at_;
  bool holding_ = false;
  std::optional<TelnetServer> telnet_;
  std::optional<LoginPrompt> login_;
  ByteQueue to_client_;
  ByteQueue to_line_;
  uint64_t sent_to_client_ = 0;
  uint8_t modem_ = 0;
};

}  // namespace orvi::agsim
