/*
 * Moves Telnet bytes between the engine and a Norvane stream: queue_ holds outgoing bytes until
 * SendStream takes them, and input_ holds one receive until the engine has decoded all of it. Each
 * public method flushes the queue first, so new bytes never overtake older ones, and TelnetReceive
 * flushes again so the engine's answers leave in the same step.
 */
#include "Service/telnet/telnet_link.h"

#include <algorithm>
#include <limits>

#include "Service/telnet/com_port_commands.h"
#include "Service/telnet/telnet_codes.h"

namespace orvi::telnet {

int TelnetLink::Flush(Norvane& net, int handle) {
  while (!queue_.Empty()) {
    const std::span<const uint8_t> bytes = queue_.Bytes();
    // SendStream takes a 16-bit length, so a queue longer than 65535 bytes goes out over several
    // passes of the loop.
    const auto length = static_cast<uint16_t>(
        std::min<size_t>(bytes.size(), std::numeric_limits<uint16_t>::max()));
    const int sent = net.SendStream(handle, bytes.data(), length);
    if (sent < 0) return -1;
    if (sent == 0) return 0;
    // A sent count above the length asked for is clamped, so Consume never passes the queued
    // bytes.
    queue_.Consume(std::min<size_t>(static_cast<size_t>(sent), length));
  }
  return 1;
}

int TelnetLink::SendCommand(Norvane& net, int handle, std::span<const uint8_t> command) {
  if (Flush(net, handle) < 0) return -1;
  if (!queue_.Append(command)) return 0;
  return Flush(net, handle) < 0 ? -1 : 1;
}

int TelnetLink::SendOpeningOffers(Norvane& net, int handle) {
  if (Flush(net, handle) < 0) return -1;
  if (engine_.SendOpeningOffers(queue_) < 0) return 0;
  return Flush(net, handle) < 0 ? -1 : 1;
}

int TelnetLink::SendData(Norvane& net, int handle, std::span<const uint8_t> data) {
  const int flushed = Flush(net, handle);
  if (flushed <= 0) return flushed;  // failed, or earlier bytes still wait: take nothing

  FixedByteBuffer<kTelnetTransmitSize> wire;
  const size_t escaped = AppendEscapedData(data, wire);
  if (wire.Empty()) return 0;
  const int sent = net.SendStream(handle, wire.Bytes().data(),
                                  static_cast<uint16_t>(wire.Size()));
  if (sent < 0) return -1;

  // Count the data bytes whose wire form went out, whole or, for a doubled 255, in part.
  const size_t sent_wire = std::min(static_cast<size_t>(sent), wire.Size());
  size_t wire_pos = 0;
  size_t taken = 0;
  // Example: data 41 FF 42 escapes to 41 FF FF 42; if SendStream took 2 bytes, the loop ends with
  // taken 2 and wire_pos 3, so the FF counts as taken and its second FF is queued.
  while (wire_pos < sent_wire && taken < escaped) {
    wire_pos += data[taken] == kIac ? 2 : 1;
    ++taken;
  }
  if (wire_pos > sent_wire) queue_.Push(kIac);  // the second half of a doubled 255
  return static_cast<int>(taken);
}

int TelnetLink::TelnetReceive(Norvane& net, int handle, LineSettings& line,
                              ByteBuffer& line_out) {
  if (Flush(net, handle) < 0) return -1;

  if (input_pos_ == input_len_) {
    input_pos_ = input_len_ = 0;
    uint16_t length = static_cast<uint16_t>(input_.size());
    const int got = net.ReceiveStream(handle, input_.data(), &length);
    if (got < 0) return -1;
    if (got == 0) return 0;
    // The smallest of the result, the length ReceiveStream reports and the buffer size is kept, so
    // a larger count cannot run past input_.
    input_len_ = std::min<size_t>({static_cast<size_t>(got), length, input_.size()});
  }

  const ReceiveResult r = engine_.Receive(
      std::span<const uint8_t>(input_.data() + input_pos_, input_len_ - input_pos_), line,
      line_out, queue_);
  input_pos_ += r.consumed;

  // A flush that leaves answers queued is not an error; they go out ahead of whatever the next
  // call sends.
  if (Flush(net, handle) < 0) return -1;
  return static_cast<int>(r.line_bytes);
}

}  // namespace orvi::telnet
