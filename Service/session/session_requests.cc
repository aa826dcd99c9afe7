#include "Service/session/session_requests.h"

#include "Service/pipes/replies.h"
#include "Service/session/session_io.h"
#include "Service/session/session_open.h"

namespace orvi::session {

void SessionRequests::OnOpenPort(std::string_view name) {
  if (OpenPortSession(s_, name)) return;
  if (!WriteReply(s_.pipes.control_read.Get(), pipes::EncodeRepOpenFailed())) {
    s_.driver_gone = true;
  }
  AnswerClosed();
}

// Line settings are kept for the connection; nothing is forwarded while there is none.
void SessionRequests::OnSetBaudRate(uint32_t rate) { s_.line.rate = rate; }

void SessionRequests::OnSetLineFormat(uint8_t data_bits, uint8_t stop_code, uint8_t parity) {
  s_.line.data_bits = data_bits;
  s_.line.stop_code = stop_code;
  s_.line.parity = parity;
}

// Modem lines and purges act on the remote line only.
void SessionRequests::OnModemControl(uint8_t) {}
void SessionRequests::OnPurgeTransmit() {}
void SessionRequests::OnPurgeReceive() {}

void SessionRequests::OnClosePort() { AnswerClosed(); }

void SessionRequests::AnswerClosed() {
  s_.end_requested = true;
  if (s_.driver_gone) return;
  const pipes::ReplyBytes closed = pipes::EncodeRepClosed();
  if (!WriteReply(s_.pipes.control_read.Get(), closed) ||
      !WriteAll(s_.pipes.data_read.Get(), closed.span(), s_.env.stop->Fd())) {
    s_.driver_gone = true;
  }
}

}  // namespace orvi::session
