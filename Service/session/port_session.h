#pragma once
// PortSession: everything one opened virtual port's session keeps, from the thread's start to
// its end, and the few replies that both the relay loop and the open procedure write.
//
// Thread: owned by its session thread; nothing here is shared.

#include <poll.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "Service/pipes/replies.h"
#include "Service/pipes/session_pipes.h"
#include "Service/session/mapping_source.h"
#include "Service/session/session_journal.h"
#include "Service/session/session_channel.h"
#include "Service/session/session_reporter.h"
#include "Service/telnet/line_settings.h"
#include "Service/telnet/telnet_link.h"
#include "contracts/connect_record.h"
#include "contracts/driver_channel.h"
#include "contracts/norvane.h"
#include "contracts/norvane_types.h"
#include "platform/clock.h"
#include "platform/event.h"

namespace orvi::session {

enum class Protocol : uint8_t { kNone = 0, kQen = 1, kTelnet = 2, kRaw = 3 };

// Limits of the data model.
inline constexpr size_t kControlChunkSize = channel::kControlChunkSize;
inline constexpr size_t kTransmitPeekSize = 128;
inline constexpr size_t kReceiveSize = 1024;
inline constexpr size_t kMappingRecordSize = 250;
inline constexpr size_t kChannelNameChars = channel::kMaxPortNameChars;
inline constexpr uint8_t kNoQenLine = 255;

struct PortSession;

// Handles ReqOpenPort: connects the session's line or writes the failure answer.
using OpenProcedure = std::function<void(PortSession&, std::string_view port_name)>;

// What every session shares with the rest of the service; all of it outlives the sessions.
// The service wires its own (Service/host); clock and reporter are required, the network
// library whenever `open` uses it.
struct SessionEnvironment {
  const platform::Event* stop = nullptr;  // StopEvent
  MappingSource* mappings = nullptr;
  Norvane* norvane = nullptr;
  platform::Clock* clock = nullptr;
  SessionReporter* reporter = nullptr;
  // Empty: ReqOpenPort goes unanswered.
  OpenProcedure open{};
};

struct PortSession {
  PortSession(SessionChannel& channel, const SessionEnvironment& environment)
      : pipes(channel), env(environment) {
    stop_fd = env.stop != nullptr ? env.stop->Fd() : -1;
  }
  PortSession(const PortSession&) = delete;
  PortSession& operator=(const PortSession&) = delete;

  SessionChannel& pipes;
  SessionEnvironment env;
  // Above 0 connected, -1 failed, 0 none yet.
  int32_t connection = 0;
  Protocol protocol = Protocol::kNone;
  uint8_t qen_line = kNoQenLine;
  // Bit 0 DTR, bit 1 RTS, bit 2 carrier at connect.
  uint8_t modem_control = 0;
  uint8_t modem_status = channel::kInitialModemStatus;
  uint8_t modem_status_sent = channel::kInitialModemStatus;
  telnet::LineSettings line_settings{};
  QenLineFormat qen_line_format{};
  bool established = false;
  bool end_requested = false;
  bool link_error = false;
  bool transmit_enabled = true;
  bool found_by_search = false;
  uint32_t connect_time = 0;  // seconds
  bool use_line_defaults = false;
  std::string channel_name;
  std::array<uint8_t, kMappingRecordSize> mapping_record{};
  size_t mapping_record_size = 0;
  ConnectRecord connect_record = ZeroConnectRecord();
  // The Telnet engine with the bytes that wait for the connection and received bytes not
  // decoded yet: nothing sent or received is dropped. One per connection (see NewConnection).
  std::unique_ptr<telnet::TelnetLink> telnet = std::make_unique<telnet::TelnetLink>();

  // --- beyond the classic record: what the relay needs to lose no byte and never spin ---
  std::array<uint8_t, kReceiveSize> receive_buffer{};
  // The last send took fewer bytes than offered: wait for room on the connection.
  bool send_blocked = false;
  // A send failed and was reported; the connection takes no more data.
  bool send_failed = false;
  // The driver closed its end of ControlWrite or DataWrite.
  bool control_closed = false;
  bool data_write_closed = false;
  // The stored line settings went to the server (at establishment or, when the COM port
  // option was agreed later, then).
  bool line_settings_sent = false;
  // A modem-control request came before the COM port option was agreed; its lines go to the
  // server with the line settings.
  bool modem_lines_pending = false;
  // The last pass moved something, so the next one runs without waiting.
  bool progress = false;
  // This pass left line bytes held in the channel for the next receive's; how many are held
  // (counted as delivered once written).
  bool line_held = false;
  uint64_t held_line_bytes = 0;
  // What the wait before this pass saw of each descriptor: false only when it was watched and
  // had nothing, so the step that would read it finds nothing and skips the call. Every pass
  // ends with all of them true again.
  struct MaybeReady {
    bool stop = true;
    bool control = true;
    bool data = true;
    bool net = true;
  } maybe;
  // Readable when the service stops; -1 when there is no such event (tests).
  int stop_fd = -1;

  // --- for the journal ---
  OpenFailure open_failure = OpenFailure::kNone;
  int open_result = 0;  // the library's result where the failure has one
  bool journal_opened = false;
  uint64_t connected_at_ms = 0;
  uint64_t bytes_to_line = 0;
  uint64_t bytes_from_line = 0;
  // The first cause of the end wins: a close after a broken connection ends a lost session.
  bool end_known = false;
  SessionEnd end = SessionEnd::kClosed;
  std::string end_reason;
  void NoteEnd(SessionEnd why, std::string_view reason = {}) {
    if (end_known) return;
    end_known = true;
    end = why;
    end_reason.assign(reason);
  }

  // A wildcard search may try several lines in turn: each connection starts with fresh
  // Telnet negotiation and no modem state of an earlier server.
  void NewConnection() {
    telnet = std::make_unique<telnet::TelnetLink>();
    line_settings.remote_modem_state = 0;
    line_settings.remote_modem_state_reported = false;
  }

  // --- replies ---
  bool WriteReply(const pipes::ReplyBytes& reply) { return pipes.WriteControl(reply.span()); }
  void WriteModemStatus() { WriteReply(pipes::EncodeRepModemStatus(modem_status)); }
  // RepOpenFailed and RepClosed on ControlRead, RepClosed on DataRead; the session ends.
  void AnswerOpenFailed() {
    WriteReply(pipes::EncodeRepOpenFailed());
    AnswerClosed();
  }
  // RepClosed on ControlRead, then on DataRead; the session ends.
  void AnswerClosed() {
    const pipes::ReplyBytes closed = pipes::EncodeRepClosed();
    WriteReply(closed);
    pipes.FlushDataRead();
    WriteAllData(closed.span());
    end_requested = true;
  }

  // Hands all of `bytes` to DataRead, waiting for room while the driver reads. 1 written,
  // 0 the service stopped first, -1 DataRead is gone.
  int WriteAllData(std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const int n = pipes.WriteData(bytes.subspan(done));
      if (n < 0) return -1;
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      // Full: wait for the driver to read, unless the service stops meanwhile.
      pollfd waits[2] = {{pipes.DataReadWaitFd(), POLLOUT, 0}, {stop_fd, POLLIN, 0}};
      if (waits[0].fd < 0) return -1;
      if (::poll(waits, 2, -1) < 0 && errno != EINTR) return -1;
      if (waits[1].revents & POLLIN) return 0;
    }
    return 1;
  }
};

}  // namespace orvi::session

namespace orvi::session {

// The thread routine: runs the session over the set's sockets to its end and closes them.
// Blocks.
void PortSessionThread(pipes::SessionPipes pipes, SessionEnvironment env);

// Starts PortSessionThread on a detached thread. False when no thread could be started.
bool StartPortSession(pipes::SessionPipes pipes, SessionEnvironment env);

}  // namespace orvi::session
