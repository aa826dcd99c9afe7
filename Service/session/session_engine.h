#pragma once
// The relay loop of one session: each pass takes its steps in a fixed order (stop check,
// control requests, establishment, transmit, receive, status), then the loop waits on the
// session's own descriptors until one of them has something to do. An idle session sleeps in
// poll() and costs no CPU.
//
// Thread: the session's own. The environment's norvane, clock and reporter must be set.

#include <cstdint>
#include <span>
#include <string_view>

#include "Service/pipes/chunk_parser.h"
#include "Service/session/port_session.h"
#include "Service/telnet/com_port_commands.h"

namespace orvi::session {

class SessionEngine final : private pipes::RequestHandler {
 public:
  explicit SessionEngine(PortSession& session) : s_(session) {}

  // Passes until the session ends, then Close.
  void Run();

  // One pass. False when the session is to close (Close has not run yet).
  bool RunPass();
  // Blocks until a descriptor of the session is ready (returns at once after a pass that
  // moved something).
  void WaitForWork();

  // --- the steps of a pass, in order ---
  // True when StopEvent is set; RepStop has then been written.
  bool StopCheck();
  void ControlStep();
  void EstablishStep();
  void TransmitStep();
  void ReceiveStep();
  void StatusStep();
  // Flushes, disconnects and closes the four pipes.
  void Close();

  // Handles one chunk of ControlWrite.
  void HandleChunk(std::span<const uint8_t> chunk);

 private:
  // pipes::RequestHandler
  void OnOpenPort(std::string_view name) override;
  void OnSetBaudRate(uint32_t rate) override;
  void OnSetLineFormat(uint8_t data_bits, uint8_t stop_code, uint8_t parity) override;
  void OnModemControl(uint8_t code) override;
  void OnPurgeTransmit() override;
  void OnPurgeReceive() override;
  void OnClosePort() override;

  bool PassSteps();
  // DataWrite may have bytes: its descriptor said so, was not asked, or some are read ahead.
  bool MaybeData() const;
  void TransmitTelnet();
  void TransmitPlain();
  void ReceiveRaw();
  void ReceiveTelnet();
  void ReceiveQen();
  // Sends the stored line settings when the COM port option is agreed; once per session.
  void SendLineSettingsIfAgreed();
  // SET-CONTROL for DTR and RTS after the modem-control byte, then the modem-state mask.
  void SendModemLines();
  // Queues a COM port command (or several) and sends what the connection takes.
  void SendTelnetCommand(std::span<const uint8_t> bytes);
  bool TelnetCommandsAllowed() const;
  bool ForwardLineSettings() const;
  void SetQenLineFormat();
  void Purge(telnet::PurgeTarget target);

  void SendError();
  void ReceiveError(std::string_view reason);
  // Line data to the driver; `more`: the line has more at once. False (and the session ends)
  // when DataRead is gone.
  bool DeliverData(std::span<const uint8_t> bytes, bool more = false);
  // The held line bytes to the driver; false as DeliverData.
  bool FlushLine();
  // DataRead is gone: says so and ends the session. False.
  bool DataReadFailed();
  void CloseConnection();
  Norvane& Net() { return *s_.env.norvane; }

  PortSession& s_;
};

}  // namespace orvi::session
