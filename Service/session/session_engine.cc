#include "Service/session/session_engine.h"

#include <poll.h>

#include <array>
#include <cerrno>

#include "Service/pipes/replies.h"
#include "Service/session/session_texts.h"
#include "Service/telnet/com_port_commands.h"
#include "Service/telnet/qen_line_control.h"

namespace orvi::session {

namespace {

constexpr uint8_t kCts = channel::kModemCts;
constexpr uint8_t kRi = channel::kModemRi;
constexpr uint8_t kDcd = channel::kModemDcd;

telnet::ModemControlRequest ModemRequestOf(uint8_t code) {
  switch (code) {
    case channel::kReqModemControlA: return telnet::ModemControlRequest::kDtrOn;
    case channel::kReqModemControlB: return telnet::ModemControlRequest::kDtrOff;
    case channel::kReqModemControlC: return telnet::ModemControlRequest::kRtsOn;
    default: return telnet::ModemControlRequest::kRtsOff;
  }
}

bool Readable(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

}  // namespace

void SessionEngine::Run() {
  while (RunPass()) WaitForWork();
  Close();
}

bool SessionEngine::RunPass() {
  s_.line_held = false;
  bool go_on = PassSteps();
  // Line bytes held for the next receive's go out after the first pass that adds none.
  if (!s_.line_held && !FlushLine()) go_on = false;
  // The pass's replies go out together; mere counts may wait for the next ones.
  s_.pipes.EndOfPass();
  s_.maybe = PortSession::MaybeReady{};
  return go_on;
}

bool SessionEngine::PassSteps() {
  s_.progress = false;
  if (StopCheck()) return false;
  // The window-message pump of the original platform has no counterpart here: a session
  // thread owns no windows.
  ControlStep();
  if (s_.end_requested) return false;
  EstablishStep();
  TransmitStep();
  ReceiveStep();
  StatusStep();
  return !s_.end_requested;
}

bool SessionEngine::StopCheck() {
  // The wait before the pass has looked at StopEvent already when it says nothing.
  if (!s_.maybe.stop || !Readable(s_.stop_fd)) return false;
  s_.NoteEnd(SessionEnd::kStopped);
  s_.WriteReply(pipes::EncodeRepStop());
  return true;
}

void SessionEngine::ControlStep() {
  if (s_.control_closed || !s_.maybe.control) return;
  // One byte more than a chunk, for the terminating zero the parser may run to.
  std::array<uint8_t, kControlChunkSize + 1> chunk{};
  const int n = s_.pipes.ReadControl(chunk.data(), kControlChunkSize);
  if (n == 0) return;
  if (n < 0) {
    // The driver went away without closing the port: nobody is left to answer, so the
    // session releases its line and ends as a close would.
    s_.control_closed = true;
    s_.NoteEnd(SessionEnd::kDriverGone);
    CloseConnection();
    s_.end_requested = true;
    return;
  }
  s_.progress = true;
  HandleChunk({chunk.data(), static_cast<size_t>(n)});
}

void SessionEngine::HandleChunk(std::span<const uint8_t> chunk) {
  pipes::ParseChunk(chunk, *this);
}

void SessionEngine::EstablishStep() {
  if (s_.connection <= 0 || s_.established) return;
  s_.established = true;
  s_.progress = true;
  if (s_.protocol == Protocol::kTelnet || s_.protocol == Protocol::kRaw) {
    s_.WriteReply(pipes::EncodeRepConnected());
  }
  if (s_.protocol == Protocol::kTelnet) SendLineSettingsIfAgreed();
}

void SessionEngine::SendLineSettingsIfAgreed() {
  if (s_.line_settings_sent || !s_.telnet->ComPortAgreed()) return;
  s_.line_settings_sent = true;
  // A port that keeps the line's own settings sends none of the driver's, only the mask.
  if (!ForwardLineSettings()) {
    SendTelnetCommand(telnet::SetModemStateMaskCommand(255).Bytes());
  } else {
    telnet::FixedByteBuffer<6 * telnet::kMaxComPortCommandSize> commands;
    if (telnet::AppendLineSettingsCommands(s_.line_settings, commands) > 0) {
      SendTelnetCommand(commands.Bytes());
    }
  }
  if (s_.modem_lines_pending) SendModemLines();
}

void SessionEngine::SendModemLines() {
  s_.modem_lines_pending = false;
  telnet::FixedByteBuffer<3 * telnet::kMaxComPortCommandSize> commands;
  if (telnet::AppendModemLineCommands(s_.modem_control, commands) > 0) {
    SendTelnetCommand(commands.Bytes());
  }
}

void SessionEngine::SendTelnetCommand(std::span<const uint8_t> bytes) {
  if (s_.connection <= 0) return;
  // A failure shows at the transmit or receive step, which reports it once.
  s_.telnet->SendCommand(Net(), s_.connection, bytes);
}

// ----- transmit: application to line -----

void SessionEngine::TransmitStep() {
  if (!s_.transmit_enabled || !s_.established || s_.send_failed) return;
  s_.send_blocked = false;
  if (s_.protocol == Protocol::kTelnet) {
    TransmitTelnet();
  } else {
    TransmitPlain();
  }
}

bool SessionEngine::MaybeData() const { return s_.maybe.data || s_.pipes.DataPending(); }

void SessionEngine::TransmitTelnet() {
  std::array<uint8_t, kTransmitPeekSize> peek;
  const int n = MaybeData() ? s_.pipes.PeekData(peek.data(), peek.size()) : 0;
  if (n < 0) s_.data_write_closed = true;
  if (n <= 0) {
    // Commands and answers still queued go out meanwhile.
    if (s_.telnet->Flush(Net(), s_.connection) < 0) SendError();
    return;
  }
  // Bytes are taken from the pipe as the connection takes them (a doubled 255 it took half
  // of counts as taken and is finished by the link), so none is lost and RepSent counts the
  // application's bytes.
  size_t done = 0;
  for (int attempt = 0; attempt < 2 && done < static_cast<size_t>(n); ++attempt) {
    const int k = s_.telnet->SendData(Net(), s_.connection,
                                     {peek.data() + done, static_cast<size_t>(n) - done});
    if (k < 0) return SendError();
    if (k == 0) break;
    s_.progress = true;
    s_.pipes.DiscardData(static_cast<size_t>(k));
    s_.WriteReply(pipes::EncodeRepSent(static_cast<uint32_t>(k)));
    s_.bytes_to_line += static_cast<uint64_t>(k);
    done += static_cast<size_t>(k);
  }
  if (done < static_cast<size_t>(n) || s_.telnet->HasQueuedOutput()) s_.send_blocked = true;
}

void SessionEngine::TransmitPlain() {
  if (!MaybeData()) return;
  std::array<uint8_t, kTransmitPeekSize> peek;
  const int n = s_.pipes.PeekData(peek.data(), peek.size());
  if (n < 0) s_.data_write_closed = true;
  if (n <= 0) return;
  auto send = [&](size_t from) {
    const uint8_t* data = peek.data() + from;
    const uint16_t len = static_cast<uint16_t>(static_cast<size_t>(n) - from);
    if (s_.protocol == Protocol::kQen) return Net().SendQen(s_.connection, s_.qen_line, data, len);
    return Net().SendStream(s_.connection, data, len);
  };
  const int k = send(0);
  if (k < 0) return SendError();
  if (k == 0) {
    s_.send_blocked = true;
    return;
  }
  s_.progress = true;
  s_.pipes.DiscardData(static_cast<size_t>(k));
  s_.WriteReply(pipes::EncodeRepSent(static_cast<uint32_t>(k)));
  s_.bytes_to_line += static_cast<uint64_t>(k);
  if (k >= n) return;
  const int k2 = send(static_cast<size_t>(k));
  if (k2 < 0) return SendError();
  if (k2 > 0) {
    s_.pipes.DiscardData(static_cast<size_t>(k2));
    s_.WriteReply(pipes::EncodeRepSent(static_cast<uint32_t>(k2)));
    s_.bytes_to_line += static_cast<uint64_t>(k2);
  }
  if (k + k2 < n) s_.send_blocked = true;
}

void SessionEngine::SendError() {
  s_.send_failed = true;
  // A connection whose failure was already reported is not reported twice.
  if (s_.link_error) return;
  s_.NoteEnd(SessionEnd::kLinkLost, kSendErrorReason);
  s_.env.reporter->MessageBox(kServiceCaption, SendErrorText(s_.channel_name));
  s_.WriteReply(pipes::EncodeRepStop());
  s_.link_error = true;
}

// ----- receive: line to application -----

void SessionEngine::ReceiveStep() {
  if (s_.link_error || !s_.established || s_.connection <= 0) return;
  switch (s_.protocol) {
    case Protocol::kRaw: return ReceiveRaw();
    case Protocol::kTelnet: return ReceiveTelnet();
    default: return ReceiveQen();
  }
}

void SessionEngine::ReceiveRaw() {
  s_.modem_status |= kCts;
  s_.WriteModemStatus();
  if (!s_.maybe.net) return;  // a receive now would find nothing
  uint16_t len = static_cast<uint16_t>(s_.receive_buffer.size());
  const int r = Net().ReceiveStream(s_.connection, s_.receive_buffer.data(), &len);
  if (r == kNorvaneFailure) return ReceiveError(kNetworkFailureReason);
  if (r <= 0) return;
  s_.progress = true;
  const size_t n = len < s_.receive_buffer.size() ? len : s_.receive_buffer.size();
  // A full buffer says more is waiting on the connection.
  DeliverData({s_.receive_buffer.data(), n}, n == s_.receive_buffer.size());
}

void SessionEngine::ReceiveTelnet() {
  // The server's modem state, once reported, is what the lines are; until then CTS is on.
  if (s_.line_settings.remote_modem_state_reported) {
    s_.modem_status = telnet::ModemStatusFromRemote(s_.modem_status, s_.line_settings);
  } else {
    s_.modem_status |= kCts;
  }
  s_.WriteModemStatus();
  telnet::FixedByteBuffer<telnet::kTelnetOutputSize> line;
  // With nothing arrived, nothing left to decode and nothing queued, the receive would do
  // nothing.
  const bool idle = !s_.maybe.net && !s_.telnet->HasUndecodedInput() &&
                    !s_.telnet->HasQueuedOutput();
  const int r = idle ? 0 : s_.telnet->TelnetReceive(Net(), s_.connection, s_.line_settings, line);
  // A dead Telnet connection is a receive error as on a Raw line.
  if (r < 0) return ReceiveError(kNetworkFailureReason);
  if (r > 0 || s_.telnet->HasUndecodedInput()) s_.progress = true;
  const bool more = s_.telnet->HasUndecodedInput() || s_.telnet->LastReceiveFull();
  if (!line.Empty() && !DeliverData(line.Bytes(), more)) return;
  s_.modem_status = telnet::ModemStatusFromRemote(s_.modem_status, s_.line_settings);
  SendLineSettingsIfAgreed();
}

void SessionEngine::ReceiveQen() {
  uint16_t len = static_cast<uint16_t>(s_.receive_buffer.size());
  uint16_t status = 0;
  const int r = Net().ReceiveQen(s_.connection, s_.qen_line, s_.receive_buffer.data(), &len, &status);
  if (r > 0) {
    s_.progress = true;
    const size_t n = len < s_.receive_buffer.size() ? len : s_.receive_buffer.size();
    DeliverData({s_.receive_buffer.data(), n});
    return;
  }
  if (r != 0) s_.progress = true;
  switch (r) {
    case kQenModemStatusChange:
      if (status & kQenStatusDcdChanged) s_.modem_status ^= kDcd;
      if (status & kQenStatusCtsChanged) s_.modem_status ^= kCts;
      if (status & kQenStatusRiChanged) s_.modem_status ^= kRi;
      return;
    case kQenFlowOff:
      s_.modem_status &= static_cast<uint8_t>(~kCts);
      s_.WriteModemStatus();
      s_.transmit_enabled = false;
      return;
    case kQenFlowOn:
      s_.transmit_enabled = true;
      s_.modem_status |= kCts;
      s_.WriteModemStatus();
      return;
    default: {
      const std::string_view reason = QenReceiveErrorReason(r);
      if (!reason.empty()) ReceiveError(reason);
      return;
    }
  }
}

void SessionEngine::ReceiveError(std::string_view reason) {
  const std::string text = ReceiveErrorText(s_.channel_name, reason);
  s_.NoteEnd(SessionEnd::kLinkLost, reason);
  s_.env.reporter->MessageBox(kServiceCaption, text);
  s_.WriteReply(pipes::EncodeRepStop());
  s_.link_error = true;
  s_.env.reporter->LogError(text);
}

bool SessionEngine::DeliverData(std::span<const uint8_t> bytes, bool more) {
  // While the line has more at once, the bytes may wait for the next receive's, so that one
  // write (and one wake-up of the driver) carries several receives.
  if (more && s_.pipes.HoldData(bytes)) {
    s_.line_held = true;
    s_.held_line_bytes += bytes.size();
    return true;
  }
  // The held bytes go first; all of them count once written, none when the service stopped.
  const int r = s_.WriteAllData(bytes);
  if (r > 0) s_.bytes_from_line += s_.held_line_bytes + bytes.size();
  s_.held_line_bytes = 0;
  return r >= 0 || DataReadFailed();
}

bool SessionEngine::FlushLine() {
  const int r = s_.pipes.FlushData();
  if (r > 0) s_.bytes_from_line += s_.held_line_bytes;
  s_.held_line_bytes = 0;
  return r >= 0 || DataReadFailed();
}

bool SessionEngine::DataReadFailed() {
  s_.NoteEnd(SessionEnd::kDriverGone);
  // The driver no longer takes line data: say so once and end the session rather than
  // retrying for ever.
  s_.env.reporter->MessageBox("", kWriteFileFailedText);
  CloseConnection();
  s_.end_requested = true;
  return false;
}

// ----- status -----

void SessionEngine::StatusStep() {
  if (s_.modem_status == s_.modem_status_sent) return;
  s_.WriteModemStatus();
  s_.modem_status_sent = s_.modem_status;
}

void SessionEngine::Close() {
  if (s_.journal_opened) {
    s_.env.reporter->Journal(EndedLine(s_.channel_name, s_.end, s_.end_reason, s_.bytes_to_line,
                                       s_.bytes_from_line,
                                       s_.env.clock->NowMs() - s_.connected_at_ms));
  }
  s_.pipes.Close();
}

// ----- waiting -----

void SessionEngine::WaitForWork() {
  // Bytes left over from an earlier receive are work at once.
  if (s_.protocol == Protocol::kTelnet && s_.telnet->HasUndecodedInput() && !s_.link_error) {
    return;
  }
  // One poll serves both ends: it waits when the last pass moved nothing and, either way,
  // tells the next pass which descriptors have nothing for it (StopEvent among them).
  std::array<pollfd, 4> fds{};
  std::array<bool*, 4> flags{};
  size_t count = 0;
  auto add = [&](int fd, short events, bool* maybe) {
    if (fd >= 0 && events != 0) {
      flags[count] = maybe;
      fds[count++] = pollfd{fd, events, 0};
    }
  };
  PortSession::MaybeReady& maybe = s_.maybe;
  bool ignored = true;
  add(s_.stop_fd, POLLIN, &maybe.stop);
  if (!s_.control_closed) add(s_.pipes.ControlWaitFd(), POLLIN, &maybe.control);
  short net_events = 0;
  const bool connected = s_.established && s_.connection > 0;
  const bool can_transmit =
      connected && s_.transmit_enabled && !s_.send_failed && !s_.data_write_closed;
  // Bytes already read ahead are work at once unless the line has no room for them.
  bool busy = s_.progress;
  if (can_transmit) {
    if (s_.send_blocked || s_.telnet->HasQueuedOutput()) {
      net_events |= POLLOUT;
    } else if (s_.pipes.DataPending()) {
      busy = true;
    } else {
      add(s_.pipes.DataWaitFd(), POLLIN, &maybe.data);
    }
  }
  // Telnet answers and commands still queued go out as soon as the connection takes them.
  if (connected && !s_.send_failed && s_.telnet->HasQueuedOutput()) net_events |= POLLOUT;
  if (connected && !s_.link_error) net_events |= POLLIN;
  if (net_events != 0) {
    const int net_fd = s_.protocol == Protocol::kQen ? Net().QenFd(s_.connection)
                                                      : Net().StreamFd(s_.connection);
    // Only what arrived counts for the receive; room to send is seen by sending.
    add(net_fd, net_events, (net_events & POLLIN) != 0 ? &maybe.net : &ignored);
  }
  // Before sleeping, the driver gets every reply held back.
  if (!busy) s_.pipes.FlushControl();
  if (count == 0) return;
  int ready;
  while ((ready = ::poll(fds.data(), count, busy ? 0 : -1)) < 0 && errno == EINTR) {
  }
  if (ready < 0) return;
  for (size_t i = 0; i < count; ++i) {
    short seen = fds[i].revents;
    if (flags[i] == &maybe.net) seen &= static_cast<short>(~POLLOUT);
    *flags[i] = seen != 0;
  }
}

// ----- requests -----

void SessionEngine::OnOpenPort(std::string_view name) {
  if (!s_.env.open) return;
  // The open may take seconds: nothing written before it waits that long.
  s_.pipes.FlushControl();
  const uint64_t start = s_.env.clock->NowMs();
  s_.env.open(s_, name);
  if (s_.journal_opened) return;  // the first open of the session has its line already
  const uint64_t now = s_.env.clock->NowMs();
  if (s_.connection > 0) {
    s_.journal_opened = true;
    s_.connected_at_ms = now;
    s_.env.reporter->Journal(OpenedLine(name, s_.connect_record, now - start));
  } else if (s_.end_requested) {
    s_.env.reporter->Journal(OpenFailedLine(name, s_.connect_record, s_.open_failure,
                                            s_.open_result, now - start));
  }
}

bool SessionEngine::TelnetCommandsAllowed() const {
  return s_.telnet->ComPortAgreed() && s_.connection > 0;
}

bool SessionEngine::ForwardLineSettings() const { return !s_.use_line_defaults; }

void SessionEngine::SetQenLineFormat() {
  telnet::QenSetLineFormat(Net(), s_.connection, s_.qen_line, s_.qen_line_format);
}

void SessionEngine::OnSetBaudRate(uint32_t rate) {
  s_.line_settings.rate = rate;
  s_.qen_line_format.divisor_code = telnet::QenDivisorCode(rate);
  if (!ForwardLineSettings()) return;
  switch (s_.protocol) {
    case Protocol::kTelnet:
      if (TelnetCommandsAllowed() && s_.established) {
        SendTelnetCommand(telnet::SetBaudRateCommand(rate).Bytes());
      }
      return;
    case Protocol::kRaw: return;
    default: return SetQenLineFormat();
  }
}

void SessionEngine::OnSetLineFormat(uint8_t data_bits, uint8_t stop_code, uint8_t parity) {
  s_.qen_line_format.format = telnet::QenFormatByte(data_bits, stop_code, parity);
  s_.line_settings.data_size = data_bits;
  s_.line_settings.parity = static_cast<uint8_t>(parity + 1);
  s_.line_settings.stop_size = stop_code != channel::kStopBitsOne ? 2 : 1;
  if (!ForwardLineSettings()) return;
  switch (s_.protocol) {
    case Protocol::kTelnet:
      if (TelnetCommandsAllowed() && s_.established) {
        telnet::FixedByteBuffer<3 * telnet::kMaxComPortCommandSize> commands;
        commands.Append(telnet::SetDataSizeCommand(s_.line_settings.data_size).Bytes());
        commands.Append(telnet::SetParityCommand(s_.line_settings.parity).Bytes());
        commands.Append(telnet::SetStopSizeCommand(s_.line_settings.stop_size).Bytes());
        SendTelnetCommand(commands.Bytes());
      }
      return;
    case Protocol::kRaw: return;
    default: return SetQenLineFormat();
  }
}

void SessionEngine::OnModemControl(uint8_t code) {
  const telnet::ModemControlRequest request = ModemRequestOf(code);
  switch (s_.protocol) {
    case Protocol::kTelnet:
      s_.modem_control = telnet::ApplyModemControlRequest(s_.modem_control, request);
      // Lines the server cannot be told of yet follow once it agrees to the option.
      if (!TelnetCommandsAllowed()) {
        s_.modem_lines_pending = true;
        return;
      }
      return SendModemLines();
    case Protocol::kRaw:
      s_.modem_control = telnet::ApplyModemControlRequest(s_.modem_control, request);
      return;
    default:
      // Changes the byte, then hands it with the request's function to the library, which
      // gives back the line's state.
      telnet::QenModemControl(Net(), s_.connection, s_.qen_line, s_.modem_control, request);
      return;
  }
}

void SessionEngine::Purge(telnet::PurgeTarget target) {
  switch (s_.protocol) {
    case Protocol::kTelnet:
      if (TelnetCommandsAllowed()) SendTelnetCommand(telnet::PurgeDataCommand(target).Bytes());
      return;
    case Protocol::kRaw: return;
    default: telnet::QenPurge(Net(), s_.connection, s_.qen_line, target); return;
  }
}

void SessionEngine::OnPurgeTransmit() { Purge(telnet::PurgeTarget::kServerTransmit); }

void SessionEngine::OnPurgeReceive() { Purge(telnet::PurgeTarget::kServerReceive); }

void SessionEngine::CloseConnection() {
  // A handle is closed once: the library may hand the same number to another session later.
  if (s_.connection <= 0) return;
  if (s_.protocol == Protocol::kTelnet || s_.protocol == Protocol::kRaw) {
    Net().CloseStream(s_.connection);
  } else {
    telnet::QenCloseLine(Net(), s_.connection, s_.qen_line);
  }
  s_.connection = 0;
}

void SessionEngine::OnClosePort() {
  s_.NoteEnd(SessionEnd::kClosed);
  CloseConnection();
  s_.AnswerClosed();
}

}  // namespace orvi::session
