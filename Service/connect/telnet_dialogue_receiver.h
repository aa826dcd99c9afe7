#pragma once
// The login dialogue's receive step for Telnet sessions: the session's own Telnet receive
// processing, which answers option negotiation on the way and hands over the cleaned text.

#include <cstddef>
#include <cstdint>

#include "Service/connect/login_dialogue.h"
#include "Service/telnet/byte_buffer.h"
#include "Service/telnet/line_settings.h"
#include "Service/telnet/telnet_link.h"
#include "contracts/norvane.h"

namespace orvi::connect {

// Borrows the session's link and line settings for the dialogue's duration; the session goes
// on with the same Telnet state afterwards.
class TelnetDialogueReceiver final : public DialogueReceiver {
 public:
  TelnetDialogueReceiver(Norvane& norvane, int connection, telnet::TelnetLink& link,
                         telnet::LineSettings& line)
      : norvane_(norvane), connection_(connection), link_(link), line_(line) {}

  // Text that does not fit `capacity` is handed out by the next steps, before anything new
  // is received.
  size_t ReceiveStep(uint8_t* buffer, size_t capacity) override;

 private:
  Norvane& norvane_;
  int connection_;
  telnet::TelnetLink& link_;
  telnet::LineSettings& line_;
  telnet::FixedByteBuffer<kDialogueReceiveSize - 1> pending_;
};

}  // namespace orvi::connect
