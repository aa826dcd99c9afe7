#include "driver/orvidriver/port.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/port_keys.h"
#include "common/registry_paths.h"
#include "contracts/driver_channel.h"
#include "driver/orvidriver/driver_log.h"
#include "driver/orvidriver/pty_packet.h"
#include "driver/orvidriver/tty_control.h"

namespace orvi::driver {

namespace ch = orvi::channel;

Port::Port(std::string name, const PortContext& context)
    : name_(std::move(name)), context_(context) {}

Port::~Port() = default;

int Port::Create() {
  if (ReplacePty() != 0) {
    broken_ = true;
    deadline_ = Now() + kRetryMs;
    return -1;
  }
  return 0;
}

// A fresh pty under the port's link; the old one (if any) is closed afterwards, which hangs up
// whoever still holds it.
int Port::ReplacePty() {
  VirtualPty fresh;
  if (fresh.Create() != 0) {
    Log("%s: cannot make a pseudo-terminal: %s", name_.c_str(), std::strerror(errno));
    return -1;
  }
  const int wd = context_.inotify->Add(fresh.slave_path(), kPortNodeEvents);
  if (wd < 0) {
    Log("%s: cannot watch %s: %s", name_.c_str(), fresh.slave_path().c_str(), std::strerror(errno));
    return -1;
  }
  if (context_.links->Point(name_, fresh.slave_path()) != 0) {
    Log("%s: cannot make the link %s: %s", name_.c_str(), context_.links->PathOf(name_).c_str(),
        std::strerror(errno));
    context_.inotify->Remove(wd);
    return -1;
  }
  context_.inotify->Remove(wd_);
  wd_ = wd;
  own_open_unseen_ = false;
  peer_.Reset();            // unwatched now: its close counts for nobody
  pty_ = std::move(fresh);  // closes the old master
  app_opens_ = 0;
  held_.Clear();
  broken_ = false;
  return 0;
}

void Port::Retire() {
  if (retired_) return;
  retired_ = true;
  broken_ = false;
  context_.inotify->Remove(wd_);
  wd_ = -1;
  EndStop();
  peer_.Reset();
  context_.links->Remove(name_);
  pty_.HangUp();
  app_opens_ = 0;
  held_.Clear();
  // A session still running is closed as an application's close would close it, without
  // waiting for bytes the application can no longer care about.
  if (phase_ == SessionPhase::kOpening || phase_ == SessionPhase::kConnected ||
      phase_ == SessionPhase::kDraining) {
    to_service_.Clear();
    SendClose();
  }
  if (phase_ == SessionPhase::kIdle) deadline_ = 0;
}

// --- the application's opens and closes ---

void Port::OnNodeEvent(uint32_t mask) {
  if ((mask & IN_OPEN) != 0) {
    if (own_open_unseen_) {
      own_open_unseen_ = false;  // the driver's own descriptor, not an application
    } else if (++app_opens_ == 1) {
      OnAppOpened();
    }
  }
  if ((mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0 && app_opens_ > 0) {
    if (--app_opens_ == 0) OnAppClosed();
  }
}

void Port::Reconcile() {
  if (!pty_.Valid()) return;
  const bool closed = pty_.SlaveClosed();
  if (closed && app_opens_ > 0) {
    app_opens_ = 0;
    OnAppClosed();
  } else if (!closed && app_opens_ == 0) {
    app_opens_ = 1;
    OnAppOpened();
  }
}

void Port::OnAppOpened() {
  // A session still ending starts the next one when it is over; what the new application
  // writes meanwhile waits in the pty for that session.
  if (phase_ == SessionPhase::kIdle) {
    StartSession();
  } else if (phase_ == SessionPhase::kDraining) {
    master_drained_ = true;
    CheckDrained();
  }
}

void Port::OnAppClosed() {
  if (phase_ != SessionPhase::kOpening && phase_ != SessionPhase::kConnected) return;
  if (stopping_) {
    // Nobody is left to read the line's last bytes; a fresh pty drops the driver's own
    // descriptor without its close counting as an application's.
    EndStop();
    to_app_.Clear();
    HangUpApp(nullptr);
    SendClose();
    return;
  }
  // Nothing the line sent is kept for the next application, as a serial port's close drops it.
  DiscardSlaveInput(pty_.master());
  pty_.DropStatusPackets();
  to_app_.Clear();
  phase_ = SessionPhase::kDraining;
  deadline_ = Now() + kClosingWaitMs;
  // When an application has opened the port again already, what waits in the pty (and what
  // was held) may be its bytes: they stay for its session. Otherwise they were the last of
  // this one's.
  // The close is reported before the kernel has released the tty, so the hang-up it leaves
  // on the master may follow a moment later.
  master_drained_ = !pty_.SlaveClosed(kCloseReleaseWaitMs);
  if (!master_drained_) held_.Pop(to_service_.Push(held_.data()));
  DrainMaster();
  WriteDataWrite();
  CheckDrained();
}

// --- session start and end ---

void Port::StartSession() {
  const int r = channel_.Connect(context_.run_dir);
  if (r != kChannelOk) {
    Log("%s: cannot reach the service (%s)", name_.c_str(), ChannelResultText(r));
    HangUpApp(nullptr);
    return;
  }
  const int flags = fcntl(channel_.DataWriteFd(), F_GETFL);
  fcntl(channel_.DataWriteFd(), F_SETFL, flags | O_NONBLOCK);

  ++session_serial_;
  line_ = LineState{};
  override_ = FormatOverride{};
  modem_status_ = ch::kInitialModemStatus;
  to_service_.Clear();
  to_service_.Push(held_.data());  // written by this application before its session began
  held_.Clear();
  to_app_.Clear();
  written_ = taken_ = 0;
  close_sent_ = closed_seen_ = false;
  master_drained_ = false;
  sent_count_fault_logged_ = false;

  TtyLine tty;
  SerialSettings now;
  if (ReadTtyLine(pty_.master(), &tty) == 0) {
    now = SettingsFromTermios(tty.cflag, tty.output_rate, {});
  }
  pty_.DropStatusPackets();
  const RequestBatch batch = OpenRequests(name_, now, line_);
  phase_ = SessionPhase::kOpening;
  reg::Dword connect_time = 0, use_line_defaults = 0;
  common::LookupPortKey(name_.c_str(), &connect_time, &use_line_defaults);
  if (connect_time > common::kPortConnectTimeMaxSeconds) {
    connect_time = common::kPortConnectTimeMaxSeconds;
  }
  deadline_ = Now() + connect_time * 1000ull + kOpenGraceMs;
  if (!batch.ok() || channel_.SendRequestBytes(batch.bytes()) != kChannelOk) {
    ServiceGone("the open request could not be sent");
  }
}

void Port::EndSession() {
  ++session_serial_;
  EndStop();
  peer_.Reset();
  recheck_at_ = 0;
  recheck_ms_ = kRequestCheckFirstMs;
  channel_.Close();
  phase_ = SessionPhase::kIdle;
  deadline_ = broken_ && !retired_ ? Now() + kRetryMs : 0;
  to_service_.Clear();
  to_app_.Clear();
  context_.observer->SessionEnded(*this);
  if (AppPresent() && !retired_) StartSession();
}

void Port::HangUpApp(const char* why) {
  if (why != nullptr) Log("%s: hanging up the application: %s", name_.c_str(), why);
  if (ReplacePty() != 0) {
    // No new pty: drop the old one all the same and try again soon.
    context_.inotify->Remove(wd_);
    wd_ = -1;
    peer_.Reset();
    pty_.HangUp();
    context_.links->Remove(name_);
    app_opens_ = 0;
    broken_ = true;
    if (deadline_ == 0) deadline_ = Now() + kRetryMs;
  }
  context_.observer->SessionEnded(*this);
}

void Port::SendClose() {
  phase_ = SessionPhase::kClosing;
  deadline_ = Now() + kCloseAnswerMs;
  if (!close_sent_ && !closed_seen_) {
    close_sent_ = true;
    if (channel_.SendClosePort() != kChannelOk) EndSession();
  }
}

void Port::ServiceGone(const char* why) {
  // The end of the pipes after RepClosed is the normal end of a session.
  const bool app_in_session =
      phase_ == SessionPhase::kOpening || phase_ == SessionPhase::kConnected;
  if (app_in_session && AppPresent()) HangUpApp(why);
  EndSession();
}

void Port::SendBatch(const RequestBatch& batch) {
  if (batch.empty()) return;
  if (!batch.ok() || channel_.SendRequestBytes(batch.bytes()) != kChannelOk) {
    ServiceGone("a request could not be sent");
  }
}

void Port::SendBare(uint8_t code) {
  if (channel_.SendBareRequest(code) != kChannelOk) ServiceGone("a request could not be sent");
}

// --- poll ---

void Port::FillPoll(std::span<pollfd> slots) const {
  polled_serial_ = session_serial_;
  for (auto& s : slots) s = pollfd{-1, 0, 0};
  const bool relaying = phase_ == SessionPhase::kOpening || phase_ == SessionPhase::kConnected;
  if (relaying && stopping_) {
    // Only the line's last bytes still go to the application; what it writes stays unread.
    if (!to_app_.empty() && pty_.Valid()) slots[kMasterSlot] = pollfd{pty_.master(), POLLOUT, 0};
  } else if (relaying && AppPresent() && pty_.Valid()) {
    short events = to_service_.room() > 0 ? POLLIN : POLLPRI;
    if (!to_app_.empty()) events |= POLLOUT;
    slots[kMasterSlot] = pollfd{pty_.master(), events, 0};
  } else if (phase_ == SessionPhase::kDraining && !master_drained_ && pty_.Valid() &&
             to_service_.room() > 0) {
    slots[kMasterSlot] = pollfd{pty_.master(), POLLIN, 0};
  }
  if (phase_ != SessionPhase::kIdle) {
    slots[kControlSlot] = pollfd{channel_.ControlReadFd(), POLLIN, 0};
    // Line bytes are taken only while there is room for them: an application that does not
    // read holds the service back instead of growing a buffer here.
    const bool discard = phase_ == SessionPhase::kDraining || phase_ == SessionPhase::kClosing;
    if ((discard || to_app_.room() > 0) && !(stopping_ && line_read_dry_)) {
      slots[kDataReadSlot] = pollfd{channel_.DataReadFd(), POLLIN, 0};
    }
    // Not while data waits behind a request: the recheck time wakes us then.
    if (!to_service_.empty() && recheck_at_ == 0) {
      slots[kDataWriteSlot] = pollfd{channel_.DataWriteFd(), POLLOUT, 0};
    }
  }
}

void Port::OnPoll(std::span<const pollfd> slots) {
  // A session that ended or began since FillPoll() makes the answer stale; the next poll asks
  // again.
  if (polled_serial_ != session_serial_) return;
  const uint32_t serial = session_serial_;
  // Replies first: a RepClosed must be known before the DataRead byte that follows it.
  if (slots[kControlSlot].revents != 0 && phase_ != SessionPhase::kIdle) ReadControl();
  // A session that ended (and maybe started again) here makes the rest of the answer stale.
  if (serial != session_serial_) return;
  if (slots[kMasterSlot].revents != 0 && pty_.Valid() && slots[kMasterSlot].fd == pty_.master()) {
    if (phase_ == SessionPhase::kDraining) {
      DrainMaster();
    } else if (phase_ == SessionPhase::kOpening || phase_ == SessionPhase::kConnected) {
      if ((slots[kMasterSlot].revents & (POLLIN | POLLPRI)) != 0 && !stopping_) ReadMaster();
      if ((slots[kMasterSlot].revents & POLLOUT) != 0) WriteMaster();
    }
  }
  // After RepStop the line bytes written before it are already in DataRead, whether or not
  // this poll saw them.
  const bool stop_reads = stopping_ && !line_read_dry_;
  if ((slots[kDataReadSlot].revents != 0 || stop_reads) && phase_ != SessionPhase::kIdle) {
    ReadDataRead();
  }
  if (phase_ != SessionPhase::kIdle) WriteDataWrite();
  if (phase_ == SessionPhase::kOpening || phase_ == SessionPhase::kConnected) WriteMaster();
  CheckDrained();
  ContinueStop();
}

uint64_t Port::Deadline() const {
  uint64_t next = deadline_;
  for (const uint64_t due : {recheck_at_, stop_check_at_}) {
    if (due != 0 && (next == 0 || due < next)) next = due;
  }
  return next;
}

void Port::OnTime(uint64_t now_ms) {
  if (recheck_at_ != 0 && now_ms >= recheck_at_) {
    recheck_at_ = 0;
    WriteDataWrite();
    CheckDrained();
  }
  if (stop_check_at_ != 0 && now_ms >= stop_check_at_) {
    stop_check_at_ = 0;
    ContinueStop();
  }
  if (deadline_ == 0 || now_ms < deadline_) return;
  deadline_ = 0;
  if (broken_ && !retired_ && phase_ == SessionPhase::kIdle) {
    if (ReplacePty() != 0) deadline_ = Now() + kRetryMs;
    return;
  }
  switch (phase_) {
    case SessionPhase::kOpening:
      Log("%s: the service did not answer the open in time", name_.c_str());
      if (AppPresent()) HangUpApp(nullptr);
      SendClose();
      break;
    case SessionPhase::kConnected:
      if (stopping_) {
        const int unread = peer_ ? VirtualPty::UnreadBytes(peer_.Get()) : 0;
        Log("%s: the application did not read the line's last %zu bytes", name_.c_str(),
            to_app_.size() + static_cast<size_t>(std::max(unread, 0)));
        EndStop();
        HangUpApp("the service stopped the port");
        SendClose();
      }
      break;
    case SessionPhase::kDraining:
      Log("%s: %llu bytes of the application not confirmed at its close", name_.c_str(),
          static_cast<unsigned long long>(written_ - taken_ + to_service_.size()));
      SendClose();
      break;
    case SessionPhase::kClosing:
      EndSession();
      break;
    case SessionPhase::kIdle:
    case SessionPhase::kStopping:
      break;
  }
}

// --- application side ---

// The pty cannot tell whose bytes it holds: after a close and a reopen they may be the next
// application's. An open or close queued before a read is seen by the check after it, so bytes
// read while an event waits are held until the events are taken (AfterEvents, OnAppClosed).
bool Port::KeepOrHold(std::span<const uint8_t> data) {
  if (data.empty()) return false;
  if (context_.inotify->Pending()) {
    held_.Push(data);
    return true;
  }
  to_service_.Push(data);
  return false;
}

void Port::ReadMaster() {
  for (int round = 0; round < 16 && held_.empty(); ++round) {
    if (context_.inotify->Pending()) return;
    uint8_t buffer[kPortBufferBytes + 1];
    // Without room, read one byte: a waiting status packet, never data.
    const size_t want = to_service_.room() > 0 ? to_service_.room() + 1 : 1;
    const ssize_t n = read(pty_.master(), buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // EAGAIN; EIO while no application holds the slave
    const PtyPacket p = ParsePtyPacket({buffer, static_cast<size_t>(n)});
    if (KeepOrHold(p.data)) return;
    if (p.flushed_input) {
      to_app_.Clear();
      SendBare(ch::kReqPurgeReceive);
    }
    if (p.flushed_output) {
      to_service_.Clear();
      SendBare(ch::kReqPurgeTransmit);
    }
    if (p.termios_changed) OnTermiosChanged();
    if (phase_ != SessionPhase::kOpening && phase_ != SessionPhase::kConnected) return;
    if (p.data.empty() && to_service_.room() == 0) return;
  }
}

void Port::DrainMaster() {
  while (!master_drained_ && held_.empty() && to_service_.room() > 0) {
    if (context_.inotify->Pending()) return;
    uint8_t buffer[kPortBufferBytes + 1];
    const ssize_t n = read(pty_.master(), buffer, to_service_.room() + 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) {
      master_drained_ = true;  // EIO: nothing more from the closed slave
      return;
    }
    if (KeepOrHold(ParsePtyPacket({buffer, static_cast<size_t>(n)}).data)) return;
  }
}

void Port::AfterEvents() {
  if (held_.empty()) return;
  const bool relaying = phase_ == SessionPhase::kOpening || phase_ == SessionPhase::kConnected;
  // Still the same application's session (or its close left it alone): the bytes are its own.
  if (relaying || (phase_ == SessionPhase::kDraining && !master_drained_)) {
    held_.Pop(to_service_.Push(held_.data()));
    WriteDataWrite();
    CheckDrained();
  }
}

void Port::WriteMaster() {
  while (!to_app_.empty() && pty_.Valid()) {
    const std::span<const uint8_t> d = to_app_.data();
    const ssize_t n = write(pty_.master(), d.data(), d.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the application reads too slowly: wait for POLLOUT
    to_app_.Pop(static_cast<size_t>(n));
    last_master_write_ = Now();
  }
}

void Port::OnTermiosChanged() {
  // An application that clears EXTPROC would hide its next changes from us.
  KeepExtproc(pty_.master());
  TtyLine tty;
  if (ReadTtyLine(pty_.master(), &tty) != 0) return;
  const SerialSettings now = SettingsFromTermios(tty.cflag, tty.output_rate, override_);
  SendBatch(SettingsRequests(now, line_));
}

// --- service side ---

void Port::ReadControl() {
  while (phase_ != SessionPhase::kIdle) {
    ch::Reply reply;
    const int r = channel_.ReadReply(reply, 0);
    if (r == kChannelTimeout) return;
    if (r != kChannelOk) {
      ServiceGone("the service closed the port");
      return;
    }
    OnReply(reply);
  }
}

void Port::OnReply(const ch::Reply& reply) {
  switch (reply.kind) {
    case ch::ReplyKind::kConnected:
      if (phase_ == SessionPhase::kOpening) {
        phase_ = SessionPhase::kConnected;
        deadline_ = 0;
      }
      break;
    case ch::ReplyKind::kOpenFailed:
      if (phase_ == SessionPhase::kOpening && AppPresent()) {
        HangUpApp("the service could not open the port");
      }
      // RepClosed follows; the service then closes its side.
      phase_ = SessionPhase::kClosing;
      deadline_ = Now() + kCloseAnswerMs;
      break;
    case ch::ReplyKind::kModemStatus: {
      const uint8_t old_status = modem_status_;
      modem_status_ = reply.modem_status;
      if (old_status != modem_status_) {
        context_.observer->ModemStatusChanged(*this, old_status, modem_status_);
      }
      break;
    }
    case ch::ReplyKind::kSent:
      taken_ += reply.count;
      if (taken_ > written_) {
        if (!sent_count_fault_logged_) {
          Log("%s: the service reported %llu bytes taken, only %llu were written",
              name_.c_str(), static_cast<unsigned long long>(taken_),
              static_cast<unsigned long long>(written_));
          sent_count_fault_logged_ = true;
        }
        taken_ = written_;
      }
      break;
    case ch::ReplyKind::kClosed:
      closed_seen_ = true;
      if (phase_ == SessionPhase::kOpening || phase_ == SessionPhase::kConnected) {
        if (AppPresent()) HangUpApp("the service closed the port");
      }
      // The service still writes the end byte on DataRead and then closes its side; read up
      // to that end, so its last write never meets a closed socket.
      phase_ = SessionPhase::kClosing;
      deadline_ = Now() + kCloseAnswerMs;
      break;
    case ch::ReplyKind::kStop:
      if (stopping_) break;
      if (phase_ == SessionPhase::kConnected && AppPresent() && pty_.Valid()) {
        OnStop();
        break;
      }
      if (phase_ == SessionPhase::kOpening && AppPresent()) {
        HangUpApp("the service stopped the port");
      }
      // After a broken connection the service keeps the session until ReqClosePort.
      SendClose();
      break;
    case ch::ReplyKind::kUnknown:
      break;
  }
}

void Port::ReadDataRead() {
  const uint32_t serial = session_serial_;
  const bool discard = phase_ != SessionPhase::kOpening && phase_ != SessionPhase::kConnected;
  for (int round = 0; round < 16 && phase_ != SessionPhase::kIdle && serial == session_serial_;
       ++round) {
    uint8_t scratch[kPortBufferBytes];
    std::span<uint8_t> space = discard ? std::span<uint8_t>(scratch) : to_app_.Space();
    if (space.empty()) return;
    const int n = channel_.ReadData(space, 0);
    if (n == kChannelTimeout) {
      if (stopping_) line_read_dry_ = true;
      return;
    }
    if (n < 0) {
      ServiceGone("the service closed the port");
      return;
    }
    if (discard) continue;
    size_t keep = static_cast<size_t>(n);
    if (space[keep - 1] == ch::kRepClosed) {
      // Possibly the end-of-session byte; RepClosed on ControlRead precedes it if so.
      ReadControl();
      if (serial != session_serial_) return;
      if (phase_ != SessionPhase::kOpening && phase_ != SessionPhase::kConnected) return;
    }
    to_app_.Commit(keep);
    WriteMaster();
  }
}

// The line has dropped. The service keeps its session until ReqClosePort, so what it wrote on
// DataRead before RepStop is all there: it is read (to EAGAIN) and handed to the application,
// which is hung up once it has read it all. Until then the session stays connected for the
// application's reads only.
void Port::OnStop() {
  stopping_ = true;
  line_read_dry_ = false;
  to_service_.Clear();
  held_.Clear();
  deadline_ = Now() + kStopDeliveryMs;
  peer_ = pty_.OpenPeer();
  own_open_unseen_ = peer_.Valid();
  // DataRead is read by the poll pass that brought RepStop (never from here: a read of it may
  // be under way below this reply).
}

void Port::ContinueStop() {
  if (!stopping_ || phase_ != SessionPhase::kConnected) return;
  if (!line_read_dry_ || !to_app_.empty()) return;  // the poll brings the rest
  const uint64_t settled_at = last_master_write_ + kMasterSettleMs;
  if (Now() < settled_at) {
    if (stop_check_at_ == 0 || stop_check_at_ > settled_at) stop_check_at_ = settled_at;
    return;
  }
  if (peer_ && VirtualPty::UnreadBytes(peer_.Get()) > 0) {
    if (stop_check_at_ == 0) {
      stop_check_at_ = Now() + stop_check_ms_;
      stop_check_ms_ = std::min(stop_check_ms_ * 2, kRequestCheckLastMs);
    }
    return;
  }
  EndStop();
  HangUpApp("the service stopped the port");
  SendClose();
}

void Port::EndStop() {
  stopping_ = false;
  line_read_dry_ = false;
  stop_check_at_ = 0;
  stop_check_ms_ = kRequestCheckFirstMs;
}

// Requests and data travel on separate pipes, and the service takes requests first in each of
// its passes: data written while a request is still unread could overtake it (bytes sent
// after a tcflush purged with the line's buffer, or sent at the old rate). So data waits until
// the service has read the requests before it.
bool Port::RequestsUnread() const {
  int queued = 0;
  return ioctl(channel_.ControlWriteFd(), SIOCOUTQ, &queued) == 0 && queued > 0;
}

void Port::WriteDataWrite() {
  if (to_service_.empty() || phase_ == SessionPhase::kIdle || !channel_.Connected()) return;
  if (RequestsUnread()) {
    if (recheck_at_ == 0) {
      recheck_at_ = Now() + recheck_ms_;
      recheck_ms_ = std::min(recheck_ms_ * 2, kRequestCheckLastMs);
    }
    return;
  }
  recheck_ms_ = kRequestCheckFirstMs;
  while (!to_service_.empty() && phase_ != SessionPhase::kIdle && channel_.Connected()) {
    const std::span<const uint8_t> d = to_service_.data();
    const ssize_t n = send(channel_.DataWriteFd(), d.data(), d.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      ServiceGone("the service closed the port");
      return;
    }
    to_service_.Pop(static_cast<size_t>(n));
    written_ += static_cast<uint64_t>(n);
  }
}

void Port::CheckDrained() {
  if (phase_ != SessionPhase::kDraining) return;
  if (!master_drained_) DrainMaster();
  WriteDataWrite();
  if (phase_ != SessionPhase::kDraining) return;
  if (master_drained_ && to_service_.empty() && taken_ >= written_) SendClose();
}

// --- control socket ---

int Port::SetModemLines(ModemOp op, uint32_t mask) {
  if (phase_ != SessionPhase::kOpening && phase_ != SessionPhase::kConnected) return -1;
  ModemLines wanted = line_.lines;
  ApplyModemOp(op, mask, &wanted.dtr, &wanted.rts);
  SendBatch(ModemLineRequests(wanted, line_));
  return 0;
}

int Port::SetFormatOverride(uint8_t data_bits, uint8_t parity) {
  if (phase_ != SessionPhase::kOpening && phase_ != SessionPhase::kConnected) return -1;
  override_.set = true;
  override_.data_bits = data_bits;
  override_.parity = parity;
  OnTermiosChanged();
  return 0;
}

PortReport Port::Report() const {
  PortReport r;
  std::snprintf(r.port, sizeof r.port, "%s", name_.c_str());
  std::snprintf(r.pts, sizeof r.pts, "%s", pty_.slave_path().c_str());
  std::snprintf(r.session, sizeof r.session, "%s", SessionPhaseName(phase_));
  r.has_modem_status = phase_ != SessionPhase::kIdle;
  r.modem_status = modem_status_;
  r.dtr = line_.lines.dtr;
  r.rts = line_.lines.rts;
  r.baud = line_.settings_sent ? line_.sent.baud : 0;
  r.data_bits = line_.sent.format.data_bits;
  r.stop_code = line_.sent.format.stop_code;
  r.parity = line_.sent.format.parity;
  r.format_override = override_.set;
  return r;
}

}  // namespace orvi::driver
