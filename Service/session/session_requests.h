#pragma once
// The session's answers to the driver's requests, one call per request of a chunk.

#include "Service/pipes/chunk_parser.h"
#include "Service/session/port_session.h"

namespace orvi::session {

class SessionRequests final : public pipes::RequestHandler {
 public:
  explicit SessionRequests(PortSession& session) : s_(session) {}

  void OnOpenPort(std::string_view name) override;
  void OnSetBaudRate(uint32_t rate) override;
  void OnSetLineFormat(uint8_t data_bits, uint8_t stop_code, uint8_t parity) override;
  void OnModemControl(uint8_t code) override;
  void OnPurgeTransmit() override;
  void OnPurgeReceive() override;
  void OnClosePort() override;

 private:
  // RepClosed on ControlRead, then the same byte on DataRead; the session ends after the chunk.
  void AnswerClosed();

  PortSession& s_;
};

}  // namespace orvi::session
