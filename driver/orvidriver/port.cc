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

#include "Service/connect/port_parameters.h"
#include "common/registry_paths.h"
#include "contracts/driver_channel.h"
#include "driver/orvidriver/driver_log.h"
#include "driver/orvidriver/pty_packet.h"
#include "driver/orvidriver/tty_control.h"

namespace orvi::driver {

namespace ch = orvi::channel;

namespace {

// Reads of a pty master in one pass, so one busy port cannot starve the others.
constexpr int kReadRounds = 16;

// A read of a pty master into `buffer`: bytes read, 0 for end-of-file (no application holds
// the slave and nothing is left: EIO), -1 for nothing now.
ssize_t ReadPty(int fd, uint8_t* buffer, size_t want) {
  for (;;) {
    const ssize_t n = read(fd, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EIO) return 0;
    if (n < 0) return -1;
    return n;
  }
}

}  // namespace

Port::Port(std::string name, const PortContext& context)
    : name_(std::move(name)), context_(context), machine_(name_) {}

Port::~Port() = default;

int Port::Create() {
  if (ReplacePty(false) != 0) {
    broken_ = true;
    retry_at_ = Now() + kRetryMs;
    return -1;
  }
  return 0;
}

// A fresh pty under the port's link. The old one is closed (hanging up whoever still holds
// it), or kept as the pty of an application that closed with bytes still in it.
int Port::ReplacePty(bool keep_old_for_gone) {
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
  if (keep_old_for_gone && pty_.Valid()) {
    DropGonePty();
    gone_ = std::move(pty_);
    gone_wd_ = wd_;
  } else {
    context_.inotify->Remove(wd_);
  }
  wd_ = wd;
  own_open_unseen_ = false;
  peer_.Reset();            // unwatched now: its close counts for nobody
  pty_ = std::move(fresh);  // closes the old master, unless it was kept
  master_full_ = false;
  app_opens_ = 0;
  transitions_.clear();
  broken_ = false;
  return 0;
}

void Port::HangUp() {
  if (machine_.retired()) return;  // Retire() took the pty away already
  if (ReplacePty(false) != 0) {
    // No new pty: drop the old one all the same and try again soon.
    context_.inotify->Remove(wd_);
    wd_ = -1;
    peer_.Reset();
    pty_.HangUp();
    context_.links->Remove(name_);
    app_opens_ = 0;
    transitions_.clear();
    broken_ = true;
    retry_at_ = Now() + kRetryMs;
  }
}

// The handed-over pty of a closed application, once its session has no use for it: what it
// still holds is counted and dropped with it.
void Port::DropGonePty() {
  if (!gone_.Valid()) return;
  uint64_t dropped = 0;
  uint8_t buffer[kPortBufferBytes + 1];
  for (int round = 0; round < 1024; ++round) {
    const ssize_t n = ReadPty(gone_.master(), buffer, sizeof buffer);
    if (n <= 0) break;
    dropped += ParsePtyPacket({buffer, static_cast<size_t>(n)}).data.size();
  }
  if (dropped > 0) {
    Log("%s: %llu more bytes of the closed application dropped with its pseudo-terminal",
        name_.c_str(), static_cast<unsigned long long>(dropped));
  }
  context_.inotify->Remove(gone_wd_);
  gone_wd_ = -1;
  gone_.HangUp();
}

void Port::Retire() {
  if (machine_.retired()) return;
  broken_ = false;
  context_.inotify->Remove(wd_);
  wd_ = -1;
  peer_.Reset();
  context_.links->Remove(name_);
  pty_.HangUp();
  app_opens_ = 0;
  transitions_.clear();
  machine_.Retire(Now());
  Pump();
  DropGonePty();
}

// --- the application's opens and closes ---

void Port::OnNodeEvent(int wd, uint32_t mask) {
  if (wd == gone_wd_) {
    if ((mask & IN_OPEN) != 0) {
      machine_.GoneOpened(Now());
      Pump();  // drops that pty, hanging the newcomer up
    }
    return;
  }
  if (wd != wd_) return;
  if ((mask & IN_OPEN) != 0) {
    if (own_open_unseen_) {
      own_open_unseen_ = false;  // the driver's own descriptor, not an application
    } else if (++app_opens_ == 1) {
      transitions_.push_back(NodeEvent::kOpened);
    }
  }
  if ((mask & IN_MODIFY) != 0) transitions_.push_back(NodeEvent::kWrote);
  if ((mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0 && app_opens_ > 0) {
    if (--app_opens_ == 0) transitions_.push_back(NodeEvent::kClosed);
  }
}

void Port::Reconcile() {
  if (!pty_.Valid()) return;
  const bool closed = pty_.SlaveClosed();
  app_wrote_unread_ = true;  // writes may have been among the lost events
  if (closed && app_opens_ > 0) {
    app_opens_ = 0;
    transitions_.push_back(NodeEvent::kClosed);
  } else if (!closed && app_opens_ == 0) {
    app_opens_ = 1;
    transitions_.push_back(NodeEvent::kOpened);
  }
}

void Port::AfterEvents() {
  // Every batch of events comes here for every port (an application's write is one): a port
  // with no event of its own and no bytes held for one has nothing to take.
  if (transitions_.empty() && !bytes_held_) return;
  bytes_held_ = false;
  const std::vector<NodeEvent> batch = std::move(transitions_);
  transitions_.clear();
  const int watch = wd_;
  for (size_t i = 0; i < batch.size() && wd_ == watch; ++i) {
    switch (batch[i]) {
      case NodeEvent::kWrote:
        app_wrote_unread_ = true;
        continue;
      case NodeEvent::kOpened:
        machine_.AppOpened(Now(), BytesInPty());
        app_wrote_unread_ = false;  // its own writes come as events after this one
        break;
      case NodeEvent::kClosed: {
        // Its writes' events come before its close: if it has not written since the pty was
        // last read empty, nothing of it is left, whatever a newcomer (its open maybe not
        // taken yet) has put there since. Otherwise, with an open right behind the close, the
        // pty may already hold the next application's bytes: nobody can tell where the closed
        // one's end, unless the pty is empty.
        const bool open_follows = i + 1 < batch.size() && batch[i + 1] == NodeEvent::kOpened;
        int tail = 0;
        if (app_wrote_unread_ && !open_follows) tail = ReadTail();
        else if (app_wrote_unread_ && !PtyEmpty()) tail = -1;
        machine_.AppClosed(Now(), tail);
        break;
      }
    }
    Pump();
  }
  machine_.EventsTaken();
  // A write's event may come after its bytes were read: the pty is looked at again now, so
  // that a close does not count them as still there.
  if (app_wrote_unread_ && machine_.app_present()) ReadMaster();
  Pump();
}

// A one-byte read takes a status byte, never data; one that finds nothing has pushed what the
// kernel still had on its way first, so an empty answer is final.
bool Port::PtyEmpty() {
  uint8_t probe[1];
  return !pty_.Valid() || ReadPty(pty_.master(), probe, 1) <= 0;
}

// At an application's last close: reads what it left in the pty for its session. When the
// session has no room for all of it, the rest stays in this pty, which the application keeps,
// and the next application gets a fresh one.
int Port::ReadTail() {
  if (!pty_.Valid()) return 0;
  uint8_t buffer[kPortBufferBytes + 1];
  for (int round = 0; round < kReadRounds * 4; ++round) {
    const size_t want = machine_.AppBytesWanted();
    if (want == 0) break;
    const ssize_t n = ReadPty(pty_.master(), buffer, want + 1);
    // A read that finds nothing has pushed what the kernel still had on its way (the pty's
    // input queue is flushed first), so the pty is empty now.
    if (n <= 0) {
      app_wrote_unread_ = false;
      return context_.inotify->Pending() ? -1 : 0;
    }
    const bool pending = context_.inotify->Pending();
    const PtyPacket p = ParsePtyPacket({buffer, static_cast<size_t>(n)});
    bytes_held_ = bytes_held_ || (pending && !p.data.empty());
    machine_.AppBytes(p.data, pending);
  }
  // A one-byte read takes a status byte, never data: it tells whether anything is left.
  uint8_t probe[1];
  if (ReadPty(pty_.master(), probe, 1) <= 0) return context_.inotify->Pending() ? -1 : 0;
  if (ReplacePty(true) != 0) return -1;
  return PortMachine::kTailInOwnPty;
}

int Port::BytesInPty() const {
  int queued = 0;
  if (!pty_.Valid() || ioctl(pty_.master(), FIONREAD, &queued) != 0) return 0;
  return queued;
}

// --- poll ---

void Port::FillPoll(std::span<pollfd> slots) const {
  polled_serial_ = session_serial_;
  master_read_empty_ = false;
  for (auto& s : slots) s = pollfd{-1, 0, 0};
  if (pty_.Valid()) {
    // While nobody holds the slave the master reports a hang-up at once: it is asked only
    // for bytes of an application that has gone (up to the end of them).
    short events = 0;
    if (machine_.AppBytesWanted() > 0) events |= POLLIN;
    if (machine_.app_present()) {
      events |= POLLPRI;  // termios changes and flushes
      if (!machine_.ToApp().empty()) events |= POLLOUT;
    }
    if (events != 0) slots[kMasterSlot] = pollfd{pty_.master(), events, 0};
  }
  if (gone_.Valid() && machine_.GoneBytesWanted() > 0) {
    slots[kGoneSlot] = pollfd{gone_.master(), POLLIN, 0};
  }
  if (machine_.WantsChannel() && channel_.Connected()) {
    slots[kControlSlot] = pollfd{channel_.ControlReadFd(), POLLIN, 0};
    // Line bytes are taken only while there is room for them: an application that does not
    // read holds the service back instead of growing a buffer here.
    if (machine_.WantsLineBytes()) {
      slots[kDataReadSlot] = pollfd{channel_.DataReadFd(), POLLIN, 0};
    }
    if (machine_.WantsServiceWrite()) {
      slots[kDataWriteSlot] = pollfd{channel_.DataWriteFd(), POLLOUT, 0};
    }
  }
}

void Port::OnPoll(std::span<const pollfd> slots) {
  // A session that ended or began since FillPoll() makes the answer stale; the next poll asks
  // again.
  if (polled_serial_ != session_serial_) return;
  const uint32_t serial = session_serial_;
  if (slots[kDataWriteSlot].revents != 0) data_write_full_ = false;
  const short master = slots[kMasterSlot].fd == pty_.master() ? slots[kMasterSlot].revents : 0;
  if ((master & (POLLOUT | POLLHUP | POLLERR)) != 0) master_full_ = false;
  // Replies first: a RepClosed must be known before the DataRead byte that follows it.
  if (slots[kControlSlot].revents != 0) ReadControl();
  if (serial != session_serial_) return;
  // Room to write alone is no reason to read, nor is an answer that a read since the poll (at
  // an application's write event) has already seen through: the next poll asks again.
  if (slots[kMasterSlot].fd == pty_.master() && (slots[kMasterSlot].revents & ~POLLOUT) != 0 &&
      !master_read_empty_) {
    ReadMaster();
  }
  if (slots[kGoneSlot].revents != 0 && slots[kGoneSlot].fd == gone_.master()) ReadGone();
  if (slots[kDataReadSlot].revents != 0 || machine_.LineDrainDue()) {
    if (serial == session_serial_) ReadDataRead();
  }
  Pump();
  // After RepStop DataRead is read to its end as the pty takes the bytes; no poll wakes the
  // driver for bytes that were already there when the room for them came.
  while (serial == session_serial_ && channel_.Connected() && !master_full_ &&
         machine_.LineDrainDue() && machine_.WantsLineBytes()) {
    const uint64_t before = machine_.bytes_from_line();
    ReadDataRead();
    Pump();
    if (machine_.bytes_from_line() == before) return;  // nothing moved: a poll will tell
  }
}

uint64_t Port::Deadline() const {
  const uint64_t due = machine_.Deadline();
  if (!broken_ || machine_.retired()) return due;
  return due == 0 || retry_at_ < due ? retry_at_ : due;
}

void Port::OnTime(uint64_t now_ms) {
  // Every wake-up of the driver comes here for every port; only a port with something due has
  // anything to do (the poll's answers have moved the bytes already).
  const uint64_t due = Deadline();
  if (due == 0 || now_ms < due) return;
  if (broken_ && !machine_.retired() && now_ms >= retry_at_) {
    if (ReplacePty(false) != 0) retry_at_ = now_ms + kRetryMs;
  }
  machine_.Tick(now_ms);
  Pump();
}

// --- moving bytes ---

void Port::Pump() {
  for (int round = 0; round < 16; ++round) {
    PortActions a = machine_.TakeActions();
    for (const auto& line : a.log) Log("%s", line.c_str());
    if (a.discard_app_input && pty_.Valid()) {
      // Nothing the line sent is kept for the next application, as a serial port's close
      // drops it.
      DiscardSlaveInput(pty_.master());
      pty_.DropStatusPackets();
    }
    if (a.hang_up) HangUp();
    if (!machine_.gone_pty() && gone_.Valid()) DropGonePty();
    if (a.open_peer && pty_.Valid()) {
      peer_ = pty_.OpenPeer();
      own_open_unseen_ = peer_.Valid();
    }
    if (a.close_channel) {
      channel_.Close();
      ++session_serial_;
    }
    if (a.modem_changed) {
      context_.observer->ModemStatusChanged(*this, a.old_status, a.new_status);
    }
    if (a.session_ended) context_.observer->SessionEnded(*this);
    if (a.open != OpenOutcome::kNone) context_.observer->OpenSettled(*this);
    if (a.start_channel) StartChannel();
    if (!machine_.Requests().empty()) {
      const int r = channel_.Connected() ? channel_.SendRequestBytes(machine_.Requests())
                                         : kChannelNotConnected;
      machine_.RequestsSent();
      requests_unread_ = true;
      if (r != kChannelOk) machine_.ServiceGone(Now(), "a request could not be sent");
    }
    WriteDataWrite();
    WriteMaster();
    CheckAppRead();
    if (!machine_.HasWork()) return;
  }
}

void Port::StartChannel() {
  const int r = channel_.Connect(context_.run_dir);
  if (r != kChannelOk) {
    machine_.SessionNotStarted(ChannelResultText(r));
    return;
  }
  ++session_serial_;
  data_write_full_ = false;
  requests_unread_ = false;
  const int flags = fcntl(channel_.DataWriteFd(), F_GETFL);
  fcntl(channel_.DataWriteFd(), F_SETFL, flags | O_NONBLOCK);
  SerialSettings now;
  TtyLine tty;
  if (pty_.Valid() && ReadTtyLine(pty_.master(), &tty) == 0) {
    now = SettingsFromTermios(tty.cflag, tty.output_rate, machine_.format_override());
  }
  pty_.DropStatusPackets();
  uint32_t connect_time = 0, use_line_defaults = 0, open_wait_ms = 0;
  connect::ReadPortParameters(name_.c_str(), &connect_time, &use_line_defaults);
  connect::ReadPortOpenWait(name_.c_str(), &open_wait_ms);
  connect_time = std::min<uint32_t>(connect_time, common::kPortConnectTimeMaxSeconds);
  const uint64_t limit = connect_time * 1000ull + open_wait_ms + kOpenGraceMs;
  machine_.SessionStarted(Now(), now, limit);
}

void Port::ReadMaster() {
  if (!pty_.Valid()) return;
  for (int round = 0; round < kReadRounds; ++round) {
    // Opens and closes first: the bytes belong to whoever has the port then.
    if (context_.inotify->Pending()) return;
    uint8_t buffer[kPortBufferBytes + 1];
    // Without room, read one byte: a waiting status packet, never data.
    const size_t want = machine_.AppBytesWanted();
    const ssize_t n = ReadPty(pty_.master(), buffer, want > 0 ? want + 1 : 1);
    if (n <= 0 && !context_.inotify->Pending()) app_wrote_unread_ = false;  // read empty
    if (n < 0) {
      master_read_empty_ = true;
      return;
    }
    if (n == 0) {
      machine_.AppReleased(Now());
      return;
    }
    const PtyPacket p = ParsePtyPacket({buffer, static_cast<size_t>(n)});
    const bool pending = context_.inotify->Pending();
    bytes_held_ = bytes_held_ || (pending && !p.data.empty());
    machine_.AppBytes(p.data, pending);
    if (p.flushed_input || p.flushed_output) machine_.Flushed(p.flushed_input, p.flushed_output);
    if (p.termios_changed) OnTermiosChanged();
    if (p.data.empty() && machine_.AppBytesWanted() == 0) return;
  }
}

void Port::ReadGone() {
  for (int round = 0; round < kReadRounds && gone_.Valid(); ++round) {
    const size_t want = machine_.GoneBytesWanted();
    if (want == 0) return;
    uint8_t buffer[kPortBufferBytes + 1];
    const ssize_t n = ReadPty(gone_.master(), buffer, want + 1);
    if (n < 0) return;
    if (n == 0) {
      machine_.GoneReleased(Now());
      return;
    }
    machine_.GoneBytes(ParsePtyPacket({buffer, static_cast<size_t>(n)}).data, Now());
  }
}

void Port::WriteMaster() {
  // A full pty stays full until poll says otherwise.
  while (!machine_.ToApp().empty() && pty_.Valid() && !master_full_) {
    const std::span<const uint8_t> d = machine_.ToApp();
    const ssize_t n = write(pty_.master(), d.data(), d.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || static_cast<size_t>(n) < d.size()) {
      master_full_ = true;  // the application reads too slowly: wait for POLLOUT
    }
    if (n <= 0) return;
    machine_.AppTook(static_cast<size_t>(n));
  }
}

void Port::OnTermiosChanged() {
  if (!pty_.Valid()) return;
  // An application that clears EXTPROC would hide its next changes from us.
  KeepExtproc(pty_.master());
  TtyLine tty;
  if (ReadTtyLine(pty_.master(), &tty) != 0) return;
  machine_.SettingsChanged(SettingsFromTermios(tty.cflag, tty.output_rate, machine_.format_override()));
}

void Port::ReadControl() {
  const uint32_t serial = session_serial_;
  while (machine_.WantsChannel() && channel_.Connected() && serial == session_serial_) {
    ch::Reply reply;
    const int r = channel_.ReadReplyNow(reply);
    if (r == kChannelTimeout) return;
    if (r != kChannelOk) {
      machine_.ServiceGone(Now(), "the service closed the port");
      Pump();
      return;
    }
    machine_.ReplyReceived(reply, Now());
    // Most replies (RepSent, an unchanged RepModemStatus) only count; the bytes move once
    // the whole batch is read.
    if (machine_.HasWork()) Pump();
  }
}

void Port::ReadDataRead() {
  const uint32_t serial = session_serial_;
  for (int round = 0; round < kReadRounds; ++round) {
    if (serial != session_serial_ || !machine_.WantsChannel() || !channel_.Connected()) return;
    if (!machine_.WantsLineBytes()) return;
    // Read apart from the machine's queue: the replies read below may move what it holds.
    uint8_t buffer[kPortBufferBytes];
    const bool discard = machine_.DiscardsLine();
    const size_t room = std::min(machine_.LineRoom(), sizeof buffer);
    if (room == 0) return;
    const int n = channel_.ReadData({buffer, room}, 0);
    if (n == kChannelTimeout) {
      machine_.LineDry();
      return;
    }
    if (n < 0) {
      machine_.ServiceGone(Now(), "the service closed the port");
      Pump();
      return;
    }
    if (!discard && buffer[static_cast<size_t>(n) - 1] == ch::kRepClosed) {
      // Possibly the end-of-session byte; RepClosed on ControlRead precedes it if so.
      ReadControl();
      if (serial != session_serial_ || machine_.DiscardsLine()) return;
    }
    machine_.LineBytes({buffer, static_cast<size_t>(n)});
    WriteMaster();
    // A read that left room took all there was; after RepStop the next one must see it dry.
    if (static_cast<size_t>(n) < room && !machine_.LineDrainDue()) {
      return;
    }
  }
}

// Requests and data travel on separate pipes, and the service takes requests first in each of
// its passes: data written while a request is still unread could overtake it (bytes sent
// after a tcflush purged with the line's buffer, or sent at the old rate). So data waits until
// the service has read the requests before it.
void Port::WriteDataWrite() {
  // A full DataWrite stays full until poll says otherwise; requests are looked after only
  // while one may still be unread.
  while (channel_.Connected() && machine_.WantsServiceWrite() && !data_write_full_) {
    if (requests_unread_) {
      int queued = 0;
      if (ioctl(channel_.ControlWriteFd(), SIOCOUTQ, &queued) == 0 && queued > 0) {
        machine_.DataBehindRequests(Now());
        return;
      }
      requests_unread_ = false;
    }
    const std::span<const uint8_t> d = machine_.ToService();
    const ssize_t n = send(channel_.DataWriteFd(), d.data(), d.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      data_write_full_ = true;
      return;
    }
    if (n <= 0) {
      machine_.ServiceGone(Now(), "the service closed the port");
      return;
    }
    machine_.ServiceTook(static_cast<size_t>(n));
    if (static_cast<size_t>(n) < d.size()) {
      data_write_full_ = true;  // it took what fitted
      return;
    }
  }
}

// After RepStop: the driver's own descriptor of the slave tells whether the application has
// read the line's last bytes. A poll of it first pushes what the kernel has queued on its way
// to the slave, so an empty answer is final, except while a read of the application has taken
// the last bytes of a full line discipline and not yet let the kernel's buffer refill it: then
// the slave looks empty with bytes still behind it. TIOCINQ takes the line discipline's lock
// that such a read holds, so it returns only after that read has set the refill going, and the
// poll after it waits for the refill. The first poll spares the barrier while bytes are plainly
// unread.
void Port::CheckAppRead() {
  if (!machine_.WantsReadCheck()) return;
  bool unread = false;
  if (peer_) {
    const auto readable = [this] {
      pollfd p{peer_.Get(), POLLIN, 0};
      return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
    };
    int queued = 0;
    unread = readable() || (ioctl(peer_.Get(), TIOCINQ, &queued) == 0 && queued > 0) ||
             readable();
  }
  machine_.AppReadCheck(Now(), !unread);
}

// --- control socket ---

int Port::SetModemLines(ModemOp op, uint32_t mask) {
  if (!machine_.app_present()) return -1;
  machine_.SetModemLines(op, mask);
  Pump();
  return 0;
}

int Port::SetFormatOverride(uint8_t data_bits, uint8_t parity) {
  if (!machine_.app_present()) return -1;
  machine_.SetFormatOverride(FormatOverride{true, data_bits, parity});
  OnTermiosChanged();
  Pump();
  return 0;
}

int Port::SetExclusive(bool on) {
  if (!machine_.app_present()) return -1;
  machine_.SetExclusive(on);
  return 0;
}

PortReport Port::Report() const {
  PortReport r;
  std::snprintf(r.port, sizeof r.port, "%s", name_.c_str());
  std::snprintf(r.pts, sizeof r.pts, "%s", pty_.slave_path().c_str());
  std::snprintf(r.session, sizeof r.session, "%s", SessionPhaseName(machine_.phase()));
  r.has_modem_status = machine_.InSession() || machine_.app_present();
  r.modem_status = machine_.modem_status();
  const LineState& line = machine_.line();
  const bool applied = machine_.InSession() && line.rate_seen;
  r.dtr = applied ? line.lines.dtr : machine_.wanted_lines().dtr && machine_.app_present();
  r.rts = applied ? line.lines.rts : machine_.wanted_lines().rts && machine_.app_present();
  r.baud = line.settings_sent ? line.sent.baud : 0;
  r.data_bits = line.sent.format.data_bits;
  r.stop_code = line.sent.format.stop_code;
  r.parity = line.sent.format.parity;
  r.format_override = machine_.format_override().set;
  r.bytes_to_line = machine_.bytes_to_line();
  r.bytes_from_line = machine_.bytes_from_line();
  return r;
}

}  // namespace orvi::driver
