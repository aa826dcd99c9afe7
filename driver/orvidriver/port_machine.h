#pragma once
// The session logic of one virtual port, with no I/O: what the port's application, its pty
// and the service's pipes did goes in; requests and bytes for the pipes, bytes for the
// application, hang-ups, log lines and the next deadline come out. `Port` moves the bytes.
//
// A session runs from an application's open to the end of its bytes: ReqOpenPort with the
// settings in force and DTR and RTS raised, bytes both ways with bounded buffers, and at the
// last close the application's last bytes go out and are confirmed (RepSent) before
// ReqClosePort. Each session owns its bytes: whatever a session cannot send (its closing wait
// runs out, the line drops, the service ends it, or another application opens the port) is
// dropped and logged with its count, never sent in a later session. A new open ends an
// earlier session's closing wait at once; its own session starts when that one has ended.
//
// The pty does not say whose bytes it holds. When the port takes an application's close it
// reads the pty empty for that application's session (its tail); when it cannot (the service
// holds the bytes back), the port hands the next application a fresh pty and the closed one's
// rest comes from its own (GoneBytes). Bytes read while opens or closes wait unread are held
// until they are taken. When a close and an open come together the boundary is unknown and
// the bytes in between are dropped as such.
//
// Thread: the driver's; a machine belongs to one Port.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/byte_queue.h"
#include "contracts/driver_channel.h"
#include "driver/orvidriver/control_protocol.h"
#include "driver/orvidriver/port_settings.h"

namespace orvi::driver {

using common::ByteQueue;

// Per direction: what the driver holds between the pty and the pipes.
inline constexpr size_t kPortBufferBytes = 4096;
// How long the last close waits for the service to take the application's bytes.
inline constexpr uint32_t kClosingWaitMs = 30000;
// After RepStop, how long the application is given to read the line's last bytes.
inline constexpr uint32_t kStopDeliveryMs = 30000;
// How long the driver waits for RepClosed after ReqClosePort.
inline constexpr uint32_t kCloseAnswerMs = 5000;
// An open is given the port's connect time, its open wait and this much more (a login
// dialogue, a wildcard search) before the driver gives up.
inline constexpr uint32_t kOpenGraceMs = 30000;
// While the service has not read a request yet, data waits; while the application has not
// read the line's last bytes, the hang-up waits. How often to look again (doubling from the
// first to the last).
inline constexpr uint32_t kRecheckFirstMs = 1;
inline constexpr uint32_t kRecheckLastMs = 64;

enum class SessionPhase : uint8_t {
  kIdle,       // no session
  kOpening,    // ReqOpenPort sent for the application, no RepConnected yet
  kConnected,  // relaying
  kStopping,   // RepStop: the line's last bytes go to the application, then the hang-up
  kDraining,   // the application has gone; its last bytes go out and are confirmed
  kClosing,    // ReqClosePort sent or the service ended the session; waiting for the end
};

const char* SessionPhaseName(SessionPhase phase);

// What a waiting open (the preload library's) is told.
enum class OpenOutcome : uint8_t { kNone, kConnected, kFailed };

struct PortActions {
  bool start_channel = false;   // open a pipe set, then SessionStarted() or SessionNotStarted()
  bool close_channel = false;   // the session is over: close the pipe set
  bool hang_up = false;         // drop the application (a fresh pty under the link)
  bool discard_app_input = false;  // the line's bytes waiting in the pty for the gone
                                   // application are emptied
  bool open_peer = false;       // a descriptor of the slave, to see what the application
                                // has still to read (after RepStop)
  bool session_ended = false;   // waiters on modem lines give up
  OpenOutcome open = OpenOutcome::kNone;
  bool modem_changed = false;
  uint8_t old_status = 0;
  uint8_t new_status = 0;
  std::vector<std::string> log;  // one line per event; never line data
};

class PortMachine {
 public:
  explicit PortMachine(std::string name) : name_(std::move(name)) {}

  // --- the application and its pty ---
  // The port's first open. `stale`: the bytes in the pty at this open, when the port could
  // not measure the last application's tail at its close (-1 when it could).
  void AppOpened(uint64_t now, int stale);
  // The port's last close. `tail`: that application's bytes still in the pty; -1 unknown
  // (an open came with the close); kTailInOwnPty: the rest is in its own pty, handed over.
  static constexpr int kTailInOwnPty = -2;
  void AppClosed(uint64_t now, int tail);
  // The pty reads end-of-file: nothing of a gone application is left in it.
  void AppReleased(uint64_t now);
  // The closed application's own pty (kTailInOwnPty): what to read from it, what came, and
  // its end. While gone_pty() is false the port drops that pty.
  size_t GoneBytesWanted() const;
  void GoneBytes(std::span<const uint8_t> data, uint64_t now);
  void GoneReleased(uint64_t now);
  // Someone opened that pty by its old name before the link moved.
  void GoneOpened(uint64_t now);
  bool gone_pty() const { return gone_pty_; }
  // How many bytes the machine takes from the pty now; 0: do not read it.
  size_t AppBytesWanted() const;
  // Bytes read from the pty; `events_pending`: opens or closes wait unread after the read.
  void AppBytes(std::span<const uint8_t> data, bool events_pending);
  // The opens and closes that were pending have been taken.
  void EventsTaken();
  // From the pty's status packets: the application's termios, and its tcflush.
  void SettingsChanged(const SerialSettings& now);
  void Flushed(bool input, bool output);
  // The preload library: DTR and RTS as TIOCMSET/BIS/BIC set them, and data size and parity.
  // Taken whenever an application holds the port; a session applies them when it can.
  void SetModemLines(ModemOp op, uint32_t mask);
  void SetExclusive(bool on) { exclusive_ = on && app_present_; }
  bool exclusive() const { return exclusive_; }
  // The port was removed, or the driver stops.
  void Retire(uint64_t now);

  // --- the service ---
  void SessionStarted(uint64_t now, const SerialSettings& settings, uint64_t open_limit_ms);
  void SessionNotStarted(const char* why);
  void ReplyReceived(const channel::Reply& reply, uint64_t now);
  // Line bytes: at most LineRoom() are read at once; they are dropped when DiscardsLine().
  bool DiscardsLine() const;
  size_t LineRoom() const { return DiscardsLine() ? kPortBufferBytes : to_app_.room(); }
  void LineBytes(std::span<const uint8_t> data);
  // DataRead had nothing more (after RepStop all the line's bytes are there).
  void LineDry() { line_dry_ = true; }
  // After RepStop the line's bytes written before it are already in DataRead: it is read to
  // its end whether or not a poll saw them.
  bool LineDrainDue() const { return phase_ == SessionPhase::kStopping && !line_dry_; }
  // The pipes failed or closed.
  void ServiceGone(uint64_t now, const char* why);

  // --- outputs the port drains ---
  std::span<const uint8_t> Requests() const { return requests_.data(); }
  void RequestsSent() { requests_.Clear(); }
  std::span<const uint8_t> ToService() const;
  void ServiceTook(size_t n);
  // The service has not read every request yet: data waits behind them.
  void DataBehindRequests(uint64_t now);
  std::span<const uint8_t> ToApp() const { return to_app_.data(); }
  void AppTook(size_t n) { to_app_.Pop(n); }
  // After RepStop: whether to look at what the application has still to read, and what the
  // port saw.
  bool WantsReadCheck() const;
  void AppReadCheck(uint64_t now, bool all_read);
  PortActions TakeActions();
  // Whether actions or requests wait to be taken.
  bool HasWork() const;

  // What the port polls for.
  bool WantsChannel() const { return phase_ != SessionPhase::kIdle; }
  bool WantsLineBytes() const;
  bool WantsServiceWrite() const { return !ToService().empty() && recheck_data_at_ == 0; }

  uint64_t Deadline() const;
  void Tick(uint64_t now);

  SessionPhase phase() const { return phase_; }
  bool app_present() const { return app_present_; }
  bool retired() const { return retired_; }
  bool Finished() const { return retired_ && phase_ == SessionPhase::kIdle; }
  bool InSession() const { return phase_ != SessionPhase::kIdle; }
  // An application's open, now: connected, or still to come (a failure hangs it up).
  OpenOutcome OpenState() const;
  uint8_t modem_status() const { return modem_status_; }
  const LineState& line() const { return line_; }
  ModemLines wanted_lines() const { return wanted_; }
  uint64_t bytes_to_line() const { return bytes_to_line_; }
  uint64_t bytes_from_line() const { return bytes_from_line_; }
  const FormatOverride& format_override() const { return override_; }
  void SetFormatOverride(const FormatOverride& f) { override_ = f; }

 private:
  bool Relaying() const {
    return phase_ == SessionPhase::kOpening || phase_ == SessionPhase::kConnected;
  }
  bool AppInSession() const { return app_present_ && (Relaying() || phase_ == SessionPhase::kStopping); }
  void StartSession();
  void EndSession();
  void SendClose(uint64_t now);
  void HangUp(const char* cause);
  // The session gives up the application's bytes it has not sent; logs the count and why.
  void DropUnsent(const char* why, uint64_t more = 0);
  void Route(std::span<const uint8_t> data);
  void CheckDrained(uint64_t now);
  void Queue(const RequestBatch& batch);
  void Log(std::string line) { actions_.log.push_back(std::move(line)); }
  void LogF(const char* format, ...) __attribute__((format(printf, 2, 3)));

  std::string name_;
  SessionPhase phase_ = SessionPhase::kIdle;
  bool app_present_ = false;
  bool retired_ = false;
  bool exclusive_ = false;
  uint64_t deadline_ = 0;

  // Whose bytes are in the pty.
  int64_t gone_left_ = 0;     // bytes of the application that closed last, -1 unknown
  bool gone_pty_ = false;     // its rest is in its own pty
  uint64_t discard_left_ = 0;  // bytes to read and drop (already counted)
  ByteQueue<kPortBufferBytes> held_;  // read while opens or closes waited

  // The session.
  bool open_sent_ = false;
  bool connected_ = false;
  bool close_sent_ = false;
  bool closed_seen_ = false;
  bool line_dry_ = false;
  bool sent_fault_logged_ = false;
  LineState line_;
  ModemLines wanted_{true, true};
  bool wanted_set_ = false;
  FormatOverride override_;
  uint8_t modem_status_ = channel::kInitialModemStatus;
  uint64_t written_ = 0;  // bytes handed to DataWrite this session
  uint64_t taken_ = 0;    // bytes the service reported taken (RepSent)
  uint64_t given_up_ = 0;  // written, then given up unconfirmed: RepSent for them is no fault
  uint64_t bytes_to_line_ = 0;
  uint64_t bytes_from_line_ = 0;
  uint64_t recheck_data_at_ = 0;
  uint32_t recheck_data_ms_ = kRecheckFirstMs;
  uint64_t recheck_read_at_ = 0;
  uint32_t recheck_read_ms_ = kRecheckFirstMs;

  ByteQueue<kPortBufferBytes> to_service_;
  ByteQueue<kPortBufferBytes> to_app_;
  ByteQueue<channel::kControlChunkSize> requests_;
  PortActions actions_;
};

}  // namespace orvi::driver
