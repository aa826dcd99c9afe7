/*
 * Walks a chunk in which each byte is read as a request code, calls the matching handler method
 * and reads any fixed-size operands that follow. Bytes that are no request are skipped one at a
 * time. If a fixed-size request's operands are cut short, OnCutRequest is called and the parse
 * ends there.
 */
#include "Service/pipes/chunk_parser.h"

#include "contracts/driver_channel.h"

namespace orvi::pipes {

namespace ch = orvi::channel;

size_t ParseChunk(std::span<const uint8_t> chunk, RequestHandler& handler) {
  size_t handled = 0;
  size_t pos = 0;
  const size_t end = chunk.size();
  while (pos < end) {
    const uint8_t code = chunk[pos++];
    switch (code) {
      case ch::kReqOpenPort: {
        size_t stop = pos;
        while (stop < end && chunk[stop] != 0) ++stop;
        handler.OnOpenPort(std::string_view(reinterpret_cast<const char*>(chunk.data()) + pos,
                                            stop - pos));
        // The terminating zero is then skipped like any byte that is no request.
        pos = stop;
        ++handled;
        break;
      }
      case ch::kReqSetBaudRate:
        // Comparing the remaining count cannot overflow, because pos never passes end inside the
        // loop.
        if (end - pos < ch::kBaudRateOperandSize) {
          handler.OnCutRequest(code);
          return handled;
        }
        handler.OnSetBaudRate(ch::GetU32(chunk.data() + pos));
        pos += ch::kBaudRateOperandSize;
        ++handled;
        break;
      case ch::kReqSetLineFormat:
        if (end - pos < ch::kLineFormatOperandSize) {
          handler.OnCutRequest(code);
          return handled;
        }
        handler.OnSetLineFormat(chunk[pos], chunk[pos + 1], chunk[pos + 2]);
        pos += ch::kLineFormatOperandSize;
        ++handled;
        break;
      // The four modem-control codes share one handler call, which tells them apart by the code;
      // none of them takes operands.
      case ch::kReqModemControlA:
      case ch::kReqModemControlB:
      case ch::kReqModemControlC:
      case ch::kReqModemControlD:
        handler.OnModemControl(code);
        ++handled;
        break;
      case ch::kReqPurgeTransmit:
        handler.OnPurgeTransmit();
        ++handled;
        break;
      case ch::kReqPurgeReceive:
        handler.OnPurgeReceive();
        ++handled;
        break;
      case ch::kReqClosePort:
        handler.OnClosePort();
        ++handled;
        break;
      default:
        break;  // not a request: skipped by itself
    }
  }
  return handled;
}

}  // namespace orvi::pipes
