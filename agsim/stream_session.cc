/*
 * Serves a client on a line's own TCP port, as raw bytes or as Telnet with RFC 2217 com port
 * control. Begin takes the line, and Start runs either at once or from OnTime after the configured
 * delay; Start sets up the Telnet state and the login prompt. Client bytes pass through
 * TelnetServer and the login prompt before reaching to_line_, while line bytes are escaped for
 * Telnet and queued in to_client_. Drain stops traffic to the line and lets to_client_ empty
 * before Finish, which closes the socket and releases the line.
 */
#include "agsim/stream_session.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "agsim/log.h"
#include "agsim/net.h"

namespace orvi::agsim {

// options_ is declared before start_at_, so options_.delay_ms is already set when start_at_ is
// computed.
StreamSession::StreamSession(platform::UniqueFd client, Line& line, StreamOptions options, uint64_t now_ms)
    : client_(std::move(client)), line_(line), options_(std::move(options)), start_at_(now_ms + options_.delay_ms) {}

StreamSession::~StreamSession() {
  if (holding_) line_.Release(this);
}

int StreamSession::Begin(std::string* error) {
  // On failure the phase becomes kDone, so Done() is true at once and the session can be removed.
  int r = line_.Take(this, error);
  if (r != 0) {
    if (r == -22) *error = "line busy";
    phase_ = Phase::kDone;
    return r;
  }
  holding_ = true;
  // This snapshot is the baseline for the first modem change reported to a Telnet client.
  modem_ = line_.ModemState();
  // With a delay, Start waits for OnTime; until then the client sees nothing.
  if (options_.delay_ms == 0) Start();
  return 0;
}

void StreamSession::OnTime(uint64_t now_ms) {
  if (phase_ == Phase::kDelay && now_ms >= start_at_) Start();
}

void StreamSession::Start() {
  phase_ = Phase::kRunning;
  if (options_.telnet) {
    telnet_.emplace(line_, "agsim " + options_.name);
    // The Telnet negotiation is queued before the login text, so the client sees the option offers
    // first.
    telnet_->Start(to_client_.back());
  }
  if (options_.login) {
    login_.emplace(options_.users);
    std::vector<uint8_t> text;
    login_->Start(text);
    // The prompt goes through PutText so that any 255 byte in it is escaped for Telnet.
    PutText(text);
  }
  OnClientWritable();
}

void StreamSession::AddWatches(PollSet& set) {
  if (phase_ == Phase::kDone || phase_ == Phase::kDelay) return;
  short client_events = 0;
  // The client is read only while both queues are below kHighWater, so a slow line or a slow
  // client holds back the other side.
  if (phase_ == Phase::kRunning && to_line_.size() < kHighWater && to_client_.size() < kHighWater)
    client_events |= POLLIN;
  if (!to_client_.empty()) client_events |= POLLOUT;
  // Added even with no events so that a hang-up or error is seen.
  set.Add(client_.Get(), client_events, [this](short ev) {
    if (phase_ == Phase::kDone) return;
    if (ev & POLLOUT) OnClientWritable();
    if (phase_ == Phase::kDone) return;
    if (ev & (POLLIN | POLLHUP | POLLERR)) OnClientReadable();
  });
  // The line is read only after login, with room toward the client, and while the Telnet client
  // has not suspended flow.
  if (phase_ == Phase::kRunning && LoggedIn() && to_client_.size() < kHighWater &&
      !(telnet_ && telnet_->FlowSuspended())) {
    set.Add(line_.backend().ReadFd(), POLLIN, [this](short) {
      if (phase_ == Phase::kRunning) OnLineReadable();
    });
  }
  if (!to_line_.empty()) {
    set.Add(line_.backend().WriteFd(), POLLOUT, [this](short) {
      if (phase_ != Phase::kDone) OnLineWritable();
    });
  }
}

bool StreamSession::ClientGone() const { return PeerGone(client_.Get()); }

void StreamSession::EndNow() {
  // A session still silent would have started before reading what the client sent.
  if (phase_ == Phase::kDelay) Start();
  // Reading continues until the client has nothing ready or the session ends, then the socket is
  // closed.
  while (phase_ != Phase::kDone && OnClientReadable()) {
  }
  Finish();
}

bool StreamSession::OnClientReadable() {
  uint8_t buf[kChunk];
  ssize_t n;
  do {
    n = ::read(client_.Get(), buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  if (n <= 0) {
    LogInfo("%s: client left", options_.name.c_str());
    Finish();
    return false;
  }
  // The return stays true so EndNow keeps reading away the client's remaining bytes.
  if (phase_ != Phase::kRunning) return true;  // draining: what the client still says is dropped
  std::span<const uint8_t> in(buf, static_cast<size_t>(n));
  if (telnet_) {
    std::vector<uint8_t> data;
    // TelnetServer strips commands from the data and writes its answers straight into to_client_.
    telnet_->Receive(in, data, to_client_.back());
    TakeClientData(data);
  } else {
    TakeClientData(in);
  }
  // A Telnet command such as SET-CONTROL may have changed the line's modem state, so it is checked
  // before flushing.
  CheckModemState();
  OnLineWritable();
  OnClientWritable();
  return phase_ != Phase::kDone;
}

void StreamSession::TakeClientData(std::span<const uint8_t> data) {
  if (login_) {
    std::vector<uint8_t> text;
    // The prompt consumes the bytes it needs; what follows a successful login in the same chunk
    // goes on to the line.
    size_t used = login_->Feed(data, text);
    data = data.subspan(used);
    PutText(text);
    if (login_->state() == LoginPrompt::State::kRefused) {
      LogInfo("%s: login refused", options_.name.c_str());
      Drain();
      return;
    }
    // Until the login succeeds, nothing the client types reaches the line.
    if (!LoggedIn()) return;
  }
  to_line_.back().insert(to_line_.back().end(), data.begin(), data.end());
}

void StreamSession::PutText(const std::vector<uint8_t>& text) {
  if (telnet_) {
    TelnetServer::EncodeData(text, to_client_.back());
  } else {
    to_client_.back().insert(to_client_.back().end(), text.begin(), text.end());
  }
}

void StreamSession::CheckModemState() {
  uint8_t now = line_.ModemState();
  // Without Telnet the snapshot is still kept current, but nothing is sent.
  if (now == modem_) return;
  if (telnet_) telnet_->ModemStateChanged(modem_, now, to_client_.back());
  modem_ = now;
}

void StreamSession::OnClientWritable() {
  if (phase_ == Phase::kDone) return;
  while (!to_client_.empty()) {
    auto front = to_client_.front();
    ssize_t n = ::send(client_.Get(), front.data(), front.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      Finish();
      return;
    }
    to_client_.Consume(static_cast<size_t>(n));
  }
  // A draining session ends once the last queued byte has been sent.
  if (phase_ == Phase::kDraining) Finish();
}

void StreamSession::OnLineReadable() {
  uint8_t buf[kChunk];
  size_t cap = sizeof buf;
  // The read is capped so the count never passes drop_after: drop_after 5000 with 4096 already
  // sent gives a cap of 904.
  if (options_.drop_after > 0) cap = std::min<uint64_t>(cap, options_.drop_after - sent_to_client_);
  ssize_t n = line_.backend().Read(std::span<uint8_t>(buf, cap));
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (n <= 0) {
    LogInfo("%s: the line's far side ended", options_.name.c_str());
    Drain();
    return;
  }
  std::span<const uint8_t> data(buf, static_cast<size_t>(n));
  if (telnet_) {
    TelnetServer::EncodeData(data, to_client_.back());
  } else {
    to_client_.back().insert(to_client_.back().end(), data.begin(), data.end());
  }
  sent_to_client_ += static_cast<uint64_t>(n);
  if (options_.drop_after > 0 && sent_to_client_ >= options_.drop_after) {
    LogInfo("%s: dropping the client after %llu bytes", options_.name.c_str(),
            static_cast<unsigned long long>(sent_to_client_));
    // The bytes just read are still flushed below before the session ends.
    Drain();
  }
  OnClientWritable();
}

void StreamSession::OnLineWritable() {
  while (!to_line_.empty()) {
    auto front = to_line_.front();
    ssize_t n = line_.backend().Write(front);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      LogInfo("%s: writing to the line failed: %s", options_.name.c_str(), std::strerror(errno));
      Drain();
      return;
    }
    to_line_.Consume(static_cast<size_t>(n));
  }
}

void StreamSession::Drain() {
  if (phase_ == Phase::kDone) return;
  phase_ = Phase::kDraining;
  to_line_.Clear();
  // With bytes still queued, OnClientWritable finishes the session once they have been sent.
  if (to_client_.empty()) Finish();
}

void StreamSession::Finish() {
  if (phase_ == Phase::kDone) return;
  phase_ = Phase::kDone;
  // FIN after the last byte; what the client still sends is read away so that closing does
  // not turn into a reset that could cost it the bytes in flight.
  ::shutdown(client_.Get(), SHUT_WR);
  DrainFd(client_.Get());
  client_.Reset();
  if (holding_) {
    line_.Release(this);
    holding_ = false;
  }
}

}  // namespace orvi::agsim
