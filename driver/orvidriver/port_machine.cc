#include "driver/orvidriver/port_machine.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace orvi::driver {

namespace ch = orvi::channel;

const char* SessionPhaseName(SessionPhase phase) {
  switch (phase) {
    case SessionPhase::kIdle: return "idle";
    case SessionPhase::kOpening: return "opening";
    case SessionPhase::kConnected: return "connected";
    case SessionPhase::kStopping: return "stopping";
    case SessionPhase::kDraining: return "closing";
    case SessionPhase::kClosing: return "closing";
  }
  return "idle";
}

void PortMachine::LogF(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  Log(name_ + ": " + line);
}

bool PortMachine::HasWork() const {
  const PortActions& a = actions_;
  return a.start_channel || a.close_channel || a.hang_up || a.discard_app_input || a.open_peer ||
         a.session_ended || a.open != OpenOutcome::kNone || a.modem_changed || !a.log.empty() ||
         !requests_.empty();
}

PortActions PortMachine::TakeActions() {
  PortActions out = std::move(actions_);
  actions_ = PortActions{};
  return out;
}

// --- the application ---

void PortMachine::AppOpened(uint64_t now, int stale) {
  if (app_present_ || retired_) return;
  app_present_ = true;
  exclusive_ = false;
  wanted_ = ModemLines{true, true};
  wanted_set_ = false;
  override_ = FormatOverride{};
  LogF("opened by an application");
  // The application before this one: its session ends now, and its bytes still unread go
  // with it. Where they end in the pty is known from its tail, or not at all (then all that
  // is there now goes).
  uint64_t in_held = 0, in_pty = 0;
  if (gone_left_ < 0) {
    in_held = held_.size();
    in_pty = static_cast<uint64_t>(std::max(stale, 0));
  } else {
    in_held = std::min<uint64_t>(held_.size(), static_cast<uint64_t>(gone_left_));
    in_pty = static_cast<uint64_t>(gone_left_) - in_held;
  }
  held_.Pop(static_cast<size_t>(in_held));  // first in the pty, first in the queue
  gone_left_ = 0;
  discard_left_ += in_pty;
  if (phase_ == SessionPhase::kDraining) {
    DropUnsent("another application opened the port", in_held + in_pty);
    SendClose(now);
  } else if (in_held + in_pty > 0) {
    LogF("%llu bytes of the previous application dropped: another application opened the port",
         static_cast<unsigned long long>(in_held + in_pty));
  }
  if (phase_ == SessionPhase::kIdle) StartSession();
}

void PortMachine::AppClosed(uint64_t now, int tail) {
  if (!app_present_) return;
  // Held bytes were read before this close was taken: they are this application's, unless an
  // open came with it (then AppOpened() drops them).
  if (tail != -1 && !held_.empty()) {
    std::span<const uint8_t> mine = held_.data();
    Route(mine);
    held_.Clear();
  }
  app_present_ = false;
  exclusive_ = false;
  gone_left_ = tail == kTailInOwnPty ? 0 : tail;
  gone_pty_ = tail == kTailInOwnPty && (phase_ == SessionPhase::kOpening || phase_ == SessionPhase::kConnected);
  LogF("closed by its application");
  actions_.discard_app_input = true;
  to_app_.Clear();
  switch (phase_) {
    case SessionPhase::kOpening:
    case SessionPhase::kConnected:
      phase_ = SessionPhase::kDraining;
      deadline_ = now + kClosingWaitMs;
      CheckDrained(now);
      break;
    case SessionPhase::kStopping:
      // Nobody is left to read the line's last bytes.
      HangUp(nullptr);
      SendClose(now);
      break;
    case SessionPhase::kIdle:
    case SessionPhase::kDraining:
    case SessionPhase::kClosing: {
      // Its own session had not begun (an earlier one was still ending): nothing of it goes
      // out in another one.
      const uint64_t unsent = to_service_.size() + static_cast<uint64_t>(std::max<int64_t>(tail, 0));
      if (unsent > 0 && phase_ != SessionPhase::kDraining) {
        LogF("%llu bytes of the application dropped: it closed before its session began",
             static_cast<unsigned long long>(unsent));
        discard_left_ += static_cast<uint64_t>(std::max<int64_t>(tail, 0));
        gone_left_ = 0;
        if (phase_ != SessionPhase::kClosing) to_service_.Clear();
      }
      break;
    }
  }
}

void PortMachine::AppReleased(uint64_t now) {
  if (app_present_) return;
  gone_left_ = 0;
  discard_left_ = 0;
  CheckDrained(now);
}

size_t PortMachine::GoneBytesWanted() const {
  return gone_pty_ && phase_ == SessionPhase::kDraining ? to_service_.room() : 0;
}

void PortMachine::GoneBytes(std::span<const uint8_t> data, uint64_t now) {
  if (!gone_pty_ || phase_ != SessionPhase::kDraining) return;
  to_service_.Push(data);
  CheckDrained(now);
}

void PortMachine::GoneOpened(uint64_t now) {
  if (!gone_pty_) return;
  // Its bytes can no longer be told from the newcomer's: they go with that pty.
  LogF("an application opened the port's previous pseudo-terminal; it goes with it");
  GoneReleased(now);
}

void PortMachine::GoneReleased(uint64_t now) {
  gone_pty_ = false;
  CheckDrained(now);
}

size_t PortMachine::AppBytesWanted() const {
  if (!held_.empty()) return 0;  // until the waiting events are taken
  if (discard_left_ > 0) return static_cast<size_t>(std::min<uint64_t>(discard_left_, kPortBufferBytes));
  if (app_present_) return Relaying() ? to_service_.room() : 0;
  if (phase_ == SessionPhase::kDraining && gone_left_ < 0) return to_service_.room();
  if (phase_ == SessionPhase::kDraining && gone_left_ > 0) {
    return std::min<size_t>(to_service_.room(), static_cast<size_t>(gone_left_));
  }
  return 0;
}

void PortMachine::AppBytes(std::span<const uint8_t> data, bool events_pending) {
  if (data.empty()) return;
  if (events_pending || !held_.empty()) {
    held_.Push(data);
    return;
  }
  Route(data);
}

void PortMachine::EventsTaken() {
  if (held_.empty()) return;
  const std::span<const uint8_t> data = held_.data();
  ByteQueue<kPortBufferBytes> copy;
  copy.Push(data);
  held_.Clear();
  Route(copy.data());
}

// Bytes in the order the pty gave them: first those already given up, then those of the
// application that closed (for its draining session), then the present application's.
void PortMachine::Route(std::span<const uint8_t> data) {
  const size_t dropped = static_cast<size_t>(std::min<uint64_t>(discard_left_, data.size()));
  discard_left_ -= dropped;
  data = data.subspan(dropped);
  if (data.empty()) return;
  if (!app_present_ && gone_left_ != 0) {
    const size_t theirs = gone_left_ < 0 ? data.size()
                                         : std::min<size_t>(data.size(), static_cast<size_t>(gone_left_));
    if (gone_left_ > 0) gone_left_ -= static_cast<int64_t>(theirs);
    if (phase_ == SessionPhase::kDraining) to_service_.Push(data.first(theirs));
    data = data.subspan(theirs);
  }
  if (data.empty()) return;
  // The present application's: for its session, or for the next one while an earlier one
  // still ends.
  if (app_present_ && phase_ != SessionPhase::kStopping && phase_ != SessionPhase::kDraining) {
    to_service_.Push(data);
  }
}

void PortMachine::SettingsChanged(const SerialSettings& now) {
  if (!app_present_ || !Relaying()) return;
  Queue(SettingsRequests(now, line_));
}

void PortMachine::Flushed(bool input, bool output) {
  if (!app_present_ || !Relaying()) return;
  if (input) {
    to_app_.Clear();
    requests_.Push(std::span<const uint8_t>(&ch::kReqPurgeReceive, 1));
  }
  if (output) {
    to_service_.Clear();
    requests_.Push(std::span<const uint8_t>(&ch::kReqPurgeTransmit, 1));
  }
}

void PortMachine::SetModemLines(ModemOp op, uint32_t mask) {
  ApplyModemOp(op, mask, &wanted_.dtr, &wanted_.rts);
  wanted_set_ = true;
  if (app_present_ && Relaying() && open_sent_) Queue(ModemLineRequests(wanted_, line_));
}

void PortMachine::Retire(uint64_t now) {
  if (retired_) return;
  retired_ = true;
  if (app_present_) HangUp("the port was removed");
  discard_left_ = 0;
  gone_left_ = 0;
  held_.Clear();
  if (Relaying() || phase_ == SessionPhase::kDraining || phase_ == SessionPhase::kStopping) {
    DropUnsent("the port was removed");
    SendClose(now);
  }
}

// --- sessions ---

void PortMachine::StartSession() {
  phase_ = SessionPhase::kOpening;
  open_sent_ = connected_ = close_sent_ = closed_seen_ = false;
  line_dry_ = false;
  sent_fault_logged_ = false;
  line_ = LineState{};
  modem_status_ = ch::kInitialModemStatus;
  written_ = taken_ = given_up_ = 0;
  bytes_to_line_ = bytes_from_line_ = 0;
  // to_service_ keeps what the application wrote while an earlier session ended.
  to_app_.Clear();
  requests_.Clear();
  recheck_data_at_ = recheck_read_at_ = 0;
  recheck_data_ms_ = recheck_read_ms_ = kRecheckFirstMs;
  deadline_ = 0;
  actions_.start_channel = true;
}

void PortMachine::SessionStarted(uint64_t now, const SerialSettings& settings,
                                 uint64_t open_limit_ms) {
  if (phase_ != SessionPhase::kOpening && phase_ != SessionPhase::kDraining) return;
  const RequestBatch batch = OpenRequests(name_, settings, line_);
  if (!batch.ok()) {
    ServiceGone(now, "the open request could not be made");
    return;
  }
  requests_.Push(batch.bytes());
  open_sent_ = true;
  // DTR and RTS as the application asked for them before its session could take them.
  if (wanted_set_ && app_present_) Queue(ModemLineRequests(wanted_, line_));
  if (phase_ == SessionPhase::kOpening) deadline_ = now + open_limit_ms;
}

void PortMachine::SessionNotStarted(const char* why) {
  const std::string cause = std::string("cannot reach the service (") + why + ")";
  if (app_present_) HangUp(cause.c_str());
  else LogF("%s", cause.c_str());
  if (phase_ == SessionPhase::kDraining) DropUnsent("the service could not be reached");
  EndSession();
}

void PortMachine::EndSession() {
  phase_ = SessionPhase::kIdle;
  deadline_ = 0;
  actions_.close_channel = true;
  actions_.session_ended = true;
  gone_pty_ = false;
  if (!app_present_) to_service_.Clear();
  to_app_.Clear();
  requests_.Clear();
  recheck_data_at_ = recheck_read_at_ = 0;
  if (app_present_ && !retired_) StartSession();
}

void PortMachine::SendClose(uint64_t now) {
  phase_ = SessionPhase::kClosing;
  deadline_ = now + kCloseAnswerMs;
  to_service_.Clear();
  recheck_data_at_ = recheck_read_at_ = 0;
  if (!close_sent_ && !closed_seen_) {
    close_sent_ = true;
    requests_.Push(std::span<const uint8_t>(&ch::kReqClosePort, 1));
  }
}

void PortMachine::HangUp(const char* cause) {
  if (cause != nullptr) LogF("hanging up the application: %s", cause);
  actions_.hang_up = true;
  actions_.session_ended = true;
  if (app_present_) actions_.open = OpenOutcome::kFailed;
  app_present_ = false;
  exclusive_ = false;
  // The old pty goes with whatever it held.
  gone_left_ = 0;
  gone_pty_ = false;
  discard_left_ = 0;
  held_.Clear();
  to_app_.Clear();
}

void PortMachine::DropUnsent(const char* why, uint64_t more) {
  const uint64_t unconfirmed = written_ > taken_ ? written_ - taken_ : 0;
  const uint64_t in_pty = gone_left_ > 0 ? static_cast<uint64_t>(gone_left_) : 0;
  const uint64_t count = to_service_.size() + in_pty + more;
  if (count > 0) {
    LogF("%llu bytes of the application dropped: %s", static_cast<unsigned long long>(count), why);
  }
  // Those already on DataWrite belong to this session's pipes: the service sends them in it or
  // drops them with it, and never in another.
  if (unconfirmed > 0) {
    LogF("%llu bytes of the application were with the service, not confirmed sent: %s",
         static_cast<unsigned long long>(unconfirmed), why);
  }
  to_service_.Clear();
  discard_left_ += in_pty;
  gone_left_ = 0;
  gone_pty_ = false;  // the port drops that pty with what it still holds
  given_up_ += unconfirmed;  // a RepSent for them may still come
  taken_ = written_;
}

void PortMachine::CheckDrained(uint64_t now) {
  if (phase_ != SessionPhase::kDraining) return;
  if (gone_left_ == 0 && !gone_pty_ && held_.empty() && to_service_.empty() &&
      taken_ >= written_) {
    SendClose(now);
  }
}

void PortMachine::Queue(const RequestBatch& batch) {
  if (batch.empty()) return;
  if (!batch.ok() || requests_.Push(batch.bytes()) != batch.size()) {
    LogF("a request could not be queued");
  }
}

// --- the service ---

void PortMachine::ReplyReceived(const ch::Reply& reply, uint64_t now) {
  if (phase_ == SessionPhase::kIdle) return;
  switch (reply.kind) {
    case ch::ReplyKind::kConnected:
      connected_ = true;
      if (phase_ == SessionPhase::kOpening) {
        phase_ = SessionPhase::kConnected;
        deadline_ = 0;
        actions_.open = OpenOutcome::kConnected;
      }
      break;
    case ch::ReplyKind::kOpenFailed:
      if (AppInSession()) HangUp("the service could not open the port");
      if (phase_ == SessionPhase::kDraining) DropUnsent("the service could not open the port");
      // RepClosed follows; the service then closes its side.
      closed_seen_ = true;
      SendClose(now);
      break;
    case ch::ReplyKind::kModemStatus:
      if (reply.modem_status != modem_status_) {
        actions_.modem_changed = true;
        actions_.old_status = modem_status_;
        actions_.new_status = reply.modem_status;
        modem_status_ = reply.modem_status;
      }
      break;
    case ch::ReplyKind::kSent: {
      const uint64_t late = std::min<uint64_t>(reply.count, given_up_);
      given_up_ -= late;
      taken_ += reply.count - late;
      if (taken_ > written_) {
        if (!sent_fault_logged_) {
          LogF("the service reported %llu bytes taken, only %llu were written",
               static_cast<unsigned long long>(taken_), static_cast<unsigned long long>(written_));
          sent_fault_logged_ = true;
        }
        taken_ = written_;
      }
      CheckDrained(now);
      break;
    }
    case ch::ReplyKind::kClosed:
      if (AppInSession()) HangUp("the service closed the port");
      if (phase_ == SessionPhase::kDraining) DropUnsent("the service ended the session");
      // The service still writes the end byte on DataRead and then closes its side: read up
      // to that end, so its last write never meets a closed socket.
      closed_seen_ = true;
      SendClose(now);
      break;
    case ch::ReplyKind::kStop:
      if (phase_ == SessionPhase::kConnected && app_present_) {
        // The line has dropped. What the service wrote on DataRead before RepStop is all
        // there: the application reads it, and is hung up once it has.
        if (!to_service_.empty() || written_ > taken_) DropUnsent("the line dropped");
        phase_ = SessionPhase::kStopping;
        deadline_ = now + kStopDeliveryMs;
        line_dry_ = false;
        actions_.open_peer = true;
        break;
      }
      if (phase_ == SessionPhase::kStopping || phase_ == SessionPhase::kClosing) break;
      if (AppInSession()) HangUp("the service stopped the port");
      if (phase_ == SessionPhase::kDraining) DropUnsent("the line dropped");
      // After a broken connection the service keeps the session until ReqClosePort.
      SendClose(now);
      break;
    case ch::ReplyKind::kUnknown:
      break;
  }
}

bool PortMachine::DiscardsLine() const { return !AppInSession(); }

bool PortMachine::WantsLineBytes() const {
  if (phase_ == SessionPhase::kIdle) return false;
  if (phase_ == SessionPhase::kStopping && line_dry_) return false;
  return DiscardsLine() || to_app_.room() > 0;
}

void PortMachine::LineBytes(std::span<const uint8_t> data) {
  bytes_from_line_ += data.size();
  if (!DiscardsLine()) to_app_.Push(data);
}

void PortMachine::ServiceGone(uint64_t now, const char* why) {
  (void)now;
  if (phase_ == SessionPhase::kIdle) return;
  // The end of the pipes after RepClosed is the normal end of a session.
  if (!closed_seen_) {
    if (AppInSession()) HangUp(why);
    if (phase_ == SessionPhase::kDraining || phase_ == SessionPhase::kOpening ||
        phase_ == SessionPhase::kConnected) {
      DropUnsent(why);
    }
  }
  EndSession();
}

std::span<const uint8_t> PortMachine::ToService() const {
  // Only once the open is on its way, and never after the close.
  if (!open_sent_ || !(Relaying() || phase_ == SessionPhase::kDraining)) return {};
  return to_service_.data();
}

void PortMachine::ServiceTook(size_t n) {
  to_service_.Pop(n);
  written_ += n;
  bytes_to_line_ += n;
  recheck_data_ms_ = kRecheckFirstMs;
}

void PortMachine::DataBehindRequests(uint64_t now) {
  if (recheck_data_at_ != 0) return;
  recheck_data_at_ = now + recheck_data_ms_;
  recheck_data_ms_ = std::min(recheck_data_ms_ * 2, kRecheckLastMs);
}

bool PortMachine::WantsReadCheck() const {
  return phase_ == SessionPhase::kStopping && line_dry_ && to_app_.empty() &&
         recheck_read_at_ == 0;
}

void PortMachine::AppReadCheck(uint64_t now, bool all_read) {
  if (!WantsReadCheck()) return;
  if (!all_read) {
    recheck_read_at_ = now + recheck_read_ms_;
    recheck_read_ms_ = std::min(recheck_read_ms_ * 2, kRecheckLastMs);
    return;
  }
  HangUp("the service stopped the port");
  SendClose(now);
}

// --- time ---

uint64_t PortMachine::Deadline() const {
  uint64_t next = deadline_;
  for (const uint64_t due : {recheck_data_at_, recheck_read_at_}) {
    if (due != 0 && (next == 0 || due < next)) next = due;
  }
  return next;
}

void PortMachine::Tick(uint64_t now) {
  if (recheck_data_at_ != 0 && now >= recheck_data_at_) recheck_data_at_ = 0;
  if (recheck_read_at_ != 0 && now >= recheck_read_at_) recheck_read_at_ = 0;
  if (deadline_ == 0 || now < deadline_) return;
  deadline_ = 0;
  switch (phase_) {
    case SessionPhase::kOpening:
      if (app_present_) HangUp("the service did not answer the open in time");
      else LogF("the service did not answer the open in time");
      SendClose(now);
      break;
    case SessionPhase::kStopping:
      LogF("the application did not read the line's last %zu bytes", to_app_.size());
      HangUp("the service stopped the port");
      SendClose(now);
      break;
    case SessionPhase::kDraining:
      DropUnsent("the closing wait ran out");
      SendClose(now);
      break;
    case SessionPhase::kClosing:
      LogF("the service did not answer the close in time");
      EndSession();
      break;
    case SessionPhase::kConnected:
    case SessionPhase::kIdle:
      break;
  }
}

OpenOutcome PortMachine::OpenState() const {
  // Not present (yet): the open's event may still be on its way; a hang-up shows as another
  // pty.
  if (!app_present_) return OpenOutcome::kNone;
  if (phase_ == SessionPhase::kConnected || phase_ == SessionPhase::kStopping) {
    return OpenOutcome::kConnected;
  }
  return OpenOutcome::kNone;
}

}  // namespace orvi::driver
