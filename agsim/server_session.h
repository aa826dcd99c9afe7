#pragma once
// A connection to a server's TCP port. Its first frame says what it is: a line list or a login
// (answered, then closed), or a QEN open, after which the connection is that line until either
// side closes it.
//
// Used by the daemon's single thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agsim/byte_queue.h"
#include "agsim/connection.h"
#include "agsim/line.h"
#include "agsim/server_answers.h"
#include "platform/clock.h"
#include "platform/unique_fd.h"

namespace orvi::agsim {

// The server a connection came to, with its lines in list order.
struct ServerRef {
  const ServerConfig* config = nullptr;
  std::vector<Line*> lines;
};

class ServerSession final : public Connection, public LineHolder {
 public:
  // A client that says nothing for this long is closed.
  static constexpr uint64_t kRequestTimeoutMs = 10000;
  // Flow off is announced when this much waits for the line, flow on when it drained below
  // the low mark; the client's socket is no longer read beyond the hard limit.
  static constexpr size_t kFlowOffMark = 8192;
  static constexpr size_t kFlowOnMark = 1024;
  static constexpr size_t kHardLimit = 65536;

  ServerSession(platform::UniqueFd client, ServerRef server, platform::Clock& clock);
  ~ServerSession() override;

  void AddWatches(PollSet& set) override;
  uint64_t WakeAt() const override;
  void OnTime(uint64_t now_ms) override;
  bool Done() const override { return phase_ == Phase::kDone; }

  bool ClientGone() const override;
  void EndNow() override;

 private:
  enum class Phase { kRequest, kDelay, kLine, kClosing, kDone };

  // Takes one chunk from the client; false when it had nothing now or the session ended.
  bool OnClientReadable();
  void OnClientWritable();
  void OnLineReadable();
  void OnLineWritable();
  void HandleFrames();
  void Answer();
  void OpenLine(const norvane::wire::QenOpenRequest& request);
  void LineFrame(uint8_t type, std::span<const uint8_t> payload);
  void SendEvent(uint8_t event, uint16_t status = 0);
  void CheckModemState();
  void CheckFlow();
  void EndLine(uint8_t event);  // 0: close without an event
  void CloseAfterFlush();
  void Finish();
  std::vector<LineView> Views() const;
  std::string Name() const;

  platform::UniqueFd client_;
  ServerRef server_;
  platform::Clock& clock_;
  Phase phase_ = Phase::kRequest;
  uint64_t deadline_;
  std::vector<uint8_t> in_;  // received, not yet decoded
  uint8_t request_type_ = 0;
  std::vector<uint8_t> request_;  // payload of the first frame, answered after the delay
  ByteQueue to_client_;
  ByteQueue to_line_;
  Line* line_ = nullptr;
  uint8_t line_number_ = 0;
  uint8_t modem_ = 0;
  bool flow_off_ = false;
  uint64_t sent_to_client_ = 0;
};

}  // namespace orvi::agsim
