/*
 * Serves one TCP connection on a server port. The first frame is kept as the request and answered
 * after the server's configured delay: a line list or login is answered and then closed, while a
 * QEN open turns the connection into a relay between QEN frames and the chosen line's backend. The
 * phase drives everything: AddWatches, WakeAt and OnTime read it to decide what to poll and when
 * to wake, and each handler checks it again because any step may end the session. Bytes for the
 * client wait in to_client_ and bytes for the line in to_line_. Each queue is flushed as soon as
 * bytes are added and again when poll reports room.
 */
#include "agsim/server_session.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "agsim/log.h"
#include "agsim/net.h"
#include "contracts/norvane_types.h"
#include "norvane/wire/limits.h"

namespace orvi::agsim {

namespace wire = norvane::wire;

namespace {

// Bytes taken from the client socket per read call.
constexpr size_t kReadChunk = 4096;
// The line's read side is not polled while this much waits for the client, so a slow client holds
// back reads from the line.
constexpr size_t kToClientLimit = 16384;

// Maps the configured way of dropping a client to the QEN event sent before closing; kClose gives
// 0, which EndLine treats as "close without an event".
uint8_t DropEventCode(DropEvent e) {
  switch (e) {
    case DropEvent::kClose:
      return 0;
    case DropEvent::kNormal:
      return wire::kQenEventNormalTermination;
    case DropEvent::kSupervisor:
      return wire::kQenEventSupervisorDisconnect;
    case DropEvent::kIdle:
      return wire::kQenEventIdleTimeOut;
    case DropEvent::kAbnormal:
      return wire::kQenEventAbnormalTermination;
    case DropEvent::kBadPacket:
      return wire::kQenEventBadPacket;
  }
  return 0;
}

}  // namespace

// The deadline starts as the request timeout: the client must send its first frame within
// kRequestTimeoutMs.
ServerSession::ServerSession(platform::UniqueFd client, ServerRef server, platform::Clock& clock)
    : client_(std::move(client)), server_(std::move(server)), clock_(clock), deadline_(clock.NowMs() + kRequestTimeoutMs) {}

ServerSession::~ServerSession() {
  // Finish normally releases the line already; this covers a session destroyed while it still held
  // one.
  if (line_ != nullptr) line_->Release(this);
}

std::string ServerSession::Name() const {
  std::string name = server_.config->name;
  // With a line held the name reads like "server/specific qen", for example; before that it is the
  // server name alone.
  if (line_ != nullptr) name += "/" + line_->config().specific + " qen";
  return name;
}

// The views are in the same order as server_.lines, so an index that ChooseQenLine picks from them
// indexes server_.lines directly.
std::vector<LineView> ServerSession::Views() const {
  std::vector<LineView> views;
  for (const Line* l : server_.lines) views.push_back(LineView{l->config().general, l->config().specific, l->Busy()});
  return views;
}

uint64_t ServerSession::WakeAt() const {
  // deadline_ is the request timeout in kRequest and the answer time in kDelay; in other phases
  // nothing is timed.
  return phase_ == Phase::kRequest || phase_ == Phase::kDelay ? deadline_ : kNever;
}

void ServerSession::OnTime(uint64_t now_ms) {
  if (now_ms < deadline_) return;
  if (phase_ == Phase::kRequest) {
    LogInfo("%s: client said nothing, closed", Name().c_str());
    Finish();
  } else if (phase_ == Phase::kDelay) {
    Answer();
  }
}

void ServerSession::AddWatches(PollSet& set) {
  // In kDelay the client is not polled at all, so even a hang-up is only seen once Answer has run.
  if (phase_ == Phase::kDone || phase_ == Phase::kDelay) return;
  short events = 0;
  // Reading stops once kHardLimit bytes wait for the line; TCP then pushes back on the client. In
  // kClosing nothing is read, so only POLLOUT, or no event, is asked for.
  if (phase_ == Phase::kRequest || (phase_ == Phase::kLine && to_line_.size() < kHardLimit)) events |= POLLIN;
  if (!to_client_.empty()) events |= POLLOUT;
  set.Add(client_.Get(), events, [this](short ev) {
    if (phase_ == Phase::kDone) return;
    if (ev & POLLOUT) OnClientWritable();
    // OnClientWritable may have finished the session and closed the socket, so reading is skipped
    // then.
    if (phase_ == Phase::kDone) return;
    if (ev & (POLLIN | POLLHUP | POLLERR)) OnClientReadable();
  });
  // The line's descriptors are watched only while the line is held.
  if (phase_ != Phase::kLine) return;
  if (to_client_.size() < kToClientLimit) {
    set.Add(line_->backend().ReadFd(), POLLIN, [this](short) {
      if (phase_ == Phase::kLine) OnLineReadable();
    });
  }
  if (!to_line_.empty()) {
    set.Add(line_->backend().WriteFd(), POLLOUT, [this](short) {
      if (phase_ == Phase::kLine) OnLineWritable();
    });
  }
}

bool ServerSession::ClientGone() const { return PeerGone(client_.Get()); }

void ServerSession::EndNow() {
  // Frames the client already sent are read and relayed until nothing more is ready, so its last
  // data still reaches the line before the close.
  while (phase_ == Phase::kLine && OnClientReadable()) {
  }
  Finish();
}

bool ServerSession::OnClientReadable() {
  if (phase_ != Phase::kRequest && phase_ != Phase::kLine) return false;
  uint8_t buf[kReadChunk];
  ssize_t n;
  // A read cut short by a signal is retried; EAGAIN means nothing is ready now, and 0 or any other
  // error means the client is gone.
  do {
    n = ::read(client_.Get(), buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  if (n <= 0) {
    LogInfo("%s: client left", Name().c_str());
    Finish();
    return false;
  }
  // Bytes are only appended here; HandleFrames consumes whole frames and leaves a partial one in
  // in_ for the next read.
  in_.insert(in_.end(), buf, buf + n);
  HandleFrames();
  return phase_ != Phase::kDone;
}

void ServerSession::HandleFrames() {
  while (phase_ == Phase::kRequest || phase_ == Phase::kLine) {
    wire::Frame frame;
    const int r = wire::DecodeFrame(in_, &frame);
    // A partial frame waits in in_ until more bytes arrive.
    if (r == wire::kWireTruncated) return;
    if (r != wire::kWireOk) {
      LogInfo("%s: undecodable frame (%d)", Name().c_str(), r);
      // Once a line is open the client is told why it is dropped; during the request it is simply
      // closed.
      if (phase_ == Phase::kLine) {
        EndLine(wire::kQenEventBadPacket);
      } else {
        Finish();
      }
      return;
    }
    if (phase_ == Phase::kRequest) {
      request_type_ = frame.type;
      request_.assign(frame.payload.begin(), frame.payload.end());
      in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(frame.size));
      phase_ = Phase::kDelay;
      deadline_ = clock_.NowMs() + server_.config->delay_ms;
      if (server_.config->delay_ms == 0) Answer();
      // Only the first frame is handled here. Later frames stay in in_ and are handled by the call
      // in OpenLine after the phase becomes kLine; for a list or login they are never handled.
      return;  // Answer goes on with what follows the request, once the line is open
    }
    // Type and payload are copied out before the frame's bytes are erased from in_.
    std::vector<uint8_t> payload(frame.payload.begin(), frame.payload.end());
    const uint8_t type = frame.type;
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(frame.size));
    LineFrame(type, payload);
  }
}

void ServerSession::Answer() {
  std::vector<uint8_t> out;
  switch (request_type_) {
    case wire::kListLinesRequest: {
      wire::ListLinesRequest req;
      // A payload that does not decode leaves out empty and falls to the "not understood" close
      // below.
      if (wire::DecodeListLinesRequest(request_, &req) != wire::kWireOk) break;
      wire::EncodeListLinesReply(AnswerListLines(req, *server_.config, Views()), &out);
      LogInfo("%s: line list", Name().c_str());
      break;
    }
    case wire::kLoginRequest: {
      wire::LoginRequest req;
      if (wire::DecodeLoginRequest(request_, &req) != wire::kWireOk) break;
      wire::LoginReply reply = AnswerLogin(req, *server_.config);
      wire::EncodeLoginReply(reply, &out);
      LogInfo("%s: login of '%s': %d", Name().c_str(), req.login_name.c_str(), reply.result);
      break;
    }
    case wire::kQenOpen: {
      wire::QenOpenRequest req;
      if (wire::DecodeQenOpenRequest(request_, &req) != wire::kWireOk) break;
      // OpenLine queues its own reply and sets the next phase, so the shared tail below is
      // skipped.
      OpenLine(req);
      return;
    }
    default:
      break;
  }
  if (out.empty()) {
    LogInfo("%s: request not understood (type %d)", Name().c_str(), request_type_);
    Finish();
    return;
  }
  // List and login replies end the connection once the reply has been sent.
  to_client_.back().insert(to_client_.back().end(), out.begin(), out.end());
  CloseAfterFlush();
}

void ServerSession::OpenLine(const wire::QenOpenRequest& request) {
  QenChoice choice = ChooseQenLine(request, *server_.config, Views());
  wire::QenOpenReply reply;
  reply.status = choice.status;
  if (choice.status == wire::kQenOpened) {
    Line* line = server_.lines[choice.index];
    std::string error;
    // A nonzero result leaves line_ null, so the busy reply below is followed by a close.
    const int r = line->Take(this, &error);
    if (r != 0) {
      // Taken meanwhile, or a relay whose far side cannot be reached: try later.
      LogInfo("%s: QEN open of %s refused: %s", Name().c_str(), line->config().specific.c_str(),
              r == -22 ? "busy" : error.c_str());
      reply.status = wire::kQenLineBusy;
    } else {
      line_ = line;
      line_number_ = static_cast<uint8_t>(choice.index);
      // This snapshot is what CheckModemState compares against later to find changed modem lines.
      modem_ = line_->ModemState();
      reply.line_number = line_number_;
      // The reply reports DTR and RTS as the line is set now, and carrier from the DCD bit of the
      // snapshot.
      reply.modem_control = static_cast<uint8_t>((line_->settings().dtr ? kModemControlDtr : 0) |
                                                 (line_->settings().rts ? kModemControlRts : 0) |
                                                 ((modem_ & kModemDcd) ? kModemControlCarrier : 0));
    }
  }
  std::vector<uint8_t> out;
  wire::EncodeQenOpenReply(reply, &out);
  // The reply is queued before any frames that followed the open are handled, so it reaches the
  // client ahead of the events they may cause.
  to_client_.back().insert(to_client_.back().end(), out.begin(), out.end());
  if (line_ == nullptr) {
    LogInfo("%s: QEN open answered %d", Name().c_str(), reply.status);
    CloseAfterFlush();
    return;
  }
  LogInfo("%s: QEN line %d open", Name().c_str(), line_number_);
  phase_ = Phase::kLine;
  // Frames the client pipelined behind the open are relayed now instead of waiting for more input.
  HandleFrames();
  OnClientWritable();
}

void ServerSession::LineFrame(uint8_t type, std::span<const uint8_t> payload) {
  // Starts as malformed so an unknown type is logged with a failure code; each case also drops the
  // client if the frame names a line other than the open one.
  int r = wire::kWireMalformed;
  uint8_t line = 0;
  switch (type) {
    case wire::kQenData: {
      wire::QenDataMsg m;
      r = wire::DecodeQenData(payload, &m);
      line = m.line;
      if (r != wire::kWireOk || line != line_number_) break;
      // CheckFlow may announce flow off at once, and the write attempt then drains as much as the
      // backend takes right away.
      to_line_.back().insert(to_line_.back().end(), m.bytes.begin(), m.bytes.end());
      CheckFlow();
      OnLineWritable();
      return;
    }
    case wire::kQenLineFormatMsg: {
      wire::QenLineFormatMsg m;
      r = wire::DecodeQenLineFormat(payload, &m);
      line = m.line;
      if (r != wire::kWireOk || line != line_number_) break;
      // A divisor code that RateFromDivisor maps to 0 leaves the baud rate as it was.
      if (uint32_t rate = RateFromDivisor(m.format.divisor_code)) line_->SetBaudRate(rate);
      // These defaults are what the line gets for any field that ApplyQenFormat leaves untouched.
      uint8_t data_size = 8, stop_size = 1, parity = kParityNone;
      ApplyQenFormat(m.format.format, &data_size, &stop_size, &parity);
      line_->SetDataSize(data_size);
      line_->SetStopSize(stop_size);
      line_->SetParity(parity);
      return;
    }
    case wire::kQenModemControlMsg: {
      wire::QenModemControlMsg m;
      r = wire::DecodeQenModemControl(payload, &m);
      line = m.line;
      if (r != wire::kWireOk || line != line_number_) break;
      static constexpr uint8_t kControl[] = {8, 9, 11, 12};  // DTR on/off, RTS on/off
      // The function is taken as an offset from kQenDtrOn into the four control codes.
      line_->SetControl(kControl[m.function - kQenDtrOn]);
      // Setting DTR or RTS may change the modem lines the line reports, so the change is checked
      // at once.
      CheckModemState();
      return;
    }
    case wire::kQenPurgeMsg: {
      wire::QenPurgeMsg m;
      r = wire::DecodeQenPurge(payload, &m);
      line = m.line;
      if (r != wire::kWireOk || line != line_number_) break;
      if (m.function == kQenPurgeTransmit) {
        // Purging transmit also drops what is queued here for the line, which may bring the queue
        // below the flow-on mark.
        to_line_.Clear();
        line_->Purge(kPurgeTransmit);
        CheckFlow();
      } else {
        line_->Purge(kPurgeReceive);
      }
      return;
    }
    case wire::kQenClose: {
      wire::QenCloseMsg m;
      r = wire::DecodeQenClose(payload, &m);
      line = m.line;
      if (r != wire::kWireOk || line != line_number_) break;
      LogInfo("%s: closed by the client", Name().c_str());
      // The session ends at once, without the flush that CloseAfterFlush would do.
      Finish();
      return;
    }
    default:
      break;
  }
  LogInfo("%s: bad packet (type %d, result %d, line %d)", Name().c_str(), type, r, line);
  EndLine(wire::kQenEventBadPacket);
}

void ServerSession::SendEvent(uint8_t event, uint16_t status) {
  std::vector<uint8_t> out;
  wire::EncodeQenEvent(wire::QenEventMsg{line_number_, event, status}, &out);
  // Events are only queued; each caller flushes to_client_ itself.
  to_client_.back().insert(to_client_.back().end(), out.begin(), out.end());
}

void ServerSession::CheckModemState() {
  const uint8_t now = line_->ModemState();
  // Only CTS, RI and DCD changes are reported. For example, if the snapshot had DCD and the line
  // now shows DCD and CTS, changed is the CTS bit and the event carries kQenStatusCtsChanged.
  const uint8_t changed = now ^ modem_;
  modem_ = now;
  uint16_t status = 0;
  if (changed & kModemCts) status |= kQenStatusCtsChanged;
  if (changed & kModemRi) status |= kQenStatusRiChanged;
  if (changed & kModemDcd) status |= kQenStatusDcdChanged;
  if (status != 0) SendEvent(wire::kQenEventModemStatus, status);
  OnClientWritable();
}

void ServerSession::CheckFlow() {
  // Hysteresis: flow off at 8192 queued bytes or more, flow on only below 1024. For example, at
  // 9000 flow goes off, at 5000 nothing is sent, and at 900 flow goes on again.
  if (!flow_off_ && to_line_.size() >= kFlowOffMark) {
    flow_off_ = true;
    SendEvent(wire::kQenEventFlowOff);
  } else if (flow_off_ && to_line_.size() < kFlowOnMark) {
    flow_off_ = false;
    SendEvent(wire::kQenEventFlowOn);
  } else {
    return;
  }
  OnClientWritable();
}

void ServerSession::OnLineReadable() {
  // A buffer of kMaxQenData means one read always fits one QEN data frame.
  uint8_t buf[wire::kMaxQenData];
  size_t cap = sizeof buf;
  const uint32_t drop = line_->config().drop_after;
  // With a drop limit, the read never goes past it: drop_after 1000 with 900 already sent gives
  // cap 100.
  if (drop > 0) cap = std::min<uint64_t>(cap, drop - sent_to_client_);
  ssize_t n = line_->backend().Read(std::span<uint8_t>(buf, cap));
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (n <= 0) {
    LogInfo("%s: the line's far side ended", Name().c_str());
    EndLine(wire::kQenEventNormalTermination);
    return;
  }
  std::vector<uint8_t> out;
  wire::EncodeQenData(line_number_, std::span<const uint8_t>(buf, static_cast<size_t>(n)), &out);
  to_client_.back().insert(to_client_.back().end(), out.begin(), out.end());
  // The count is of line bytes, not of encoded frame bytes.
  sent_to_client_ += static_cast<uint64_t>(n);
  if (drop > 0 && sent_to_client_ >= drop) {
    LogInfo("%s: dropping the client after %u bytes", Name().c_str(), drop);
    // A drop_with of kClose maps to event 0, so the client is closed with no event.
    EndLine(DropEventCode(line_->config().drop_with));
    return;
  }
  OnClientWritable();
}

void ServerSession::OnLineWritable() {
  while (!to_line_.empty()) {
    ssize_t n = line_->backend().Write(to_line_.front());
    // The loop ends when the backend would block; the remaining bytes wait for the next POLLOUT on
    // WriteFd.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      EndLine(wire::kQenEventAbnormalTermination);
      return;
    }
    to_line_.Consume(static_cast<size_t>(n));
  }
  // Draining may bring the queue below the low mark and so send flow on.
  CheckFlow();
}

void ServerSession::OnClientWritable() {
  if (phase_ == Phase::kDone) return;
  while (!to_client_.empty()) {
    auto front = to_client_.front();
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
    ssize_t n = ::send(client_.Get(), front.data(), front.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      Finish();
      return;
    }
    to_client_.Consume(static_cast<size_t>(n));
  }
  // Once everything queued has gone out, a closing session ends here.
  if (phase_ == Phase::kClosing) Finish();
}

void ServerSession::EndLine(uint8_t event) {
  if (event != 0) SendEvent(event);
  if (line_ != nullptr) {
    // The line is released now so another client can take it while the last bytes still flush.
    line_->Release(this);
    line_ = nullptr;
  }
  CloseAfterFlush();
}

void ServerSession::CloseAfterFlush() {
  phase_ = Phase::kClosing;
  // Nothing more goes to the line once closing starts. If to_client_ is already empty,
  // OnClientWritable ends the session immediately.
  to_line_.Clear();
  OnClientWritable();
}

void ServerSession::Finish() {
  // Repeated calls do nothing, so every error path can call Finish without checking first.
  if (phase_ == Phase::kDone) return;
  phase_ = Phase::kDone;
  ::shutdown(client_.Get(), SHUT_WR);
  // Writes are shut down first and the client's remaining bytes are read away before the
  // descriptor is closed.
  DrainFd(client_.Get());
  client_.Reset();
  // line_ is cleared so the destructor does not release it a second time.
  if (line_ != nullptr) {
    line_->Release(this);
    line_ = nullptr;
  }
}

}  // namespace orvi::agsim
