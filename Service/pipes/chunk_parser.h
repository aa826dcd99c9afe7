#pragma once
// Turns one chunk read from ControlWrite into request calls, one call per request, in order.
// A request and its operands arrive within one chunk; nothing is carried to the next chunk.
// Pure: reads only the bytes of the span, never past them. Safe from any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orvi::pipes {

class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  // The name runs to its zero byte or, without one, to the end of the chunk.
  virtual void OnOpenPort(std::string_view name) = 0;
  virtual void OnSetBaudRate(uint32_t rate) = 0;
  virtual void OnSetLineFormat(uint8_t data_bits, uint8_t stop_code, uint8_t parity) = 0;
  // code: one of channel::kReqModemControlA to D.
  virtual void OnModemControl(uint8_t code) = 0;
  virtual void OnPurgeTransmit() = 0;
  virtual void OnPurgeReceive() = 0;
  virtual void OnClosePort() = 0;
  // A request whose operands run past the chunk's end. It is dropped: the driver never splits
  // a request, so the cut bytes are not worth keeping for the next chunk.
  virtual void OnCutRequest(uint8_t code) { (void)code; }
};

// Returns the number of requests handed to `handler` (cut requests not counted).
size_t ParseChunk(std::span<const uint8_t> chunk, RequestHandler& handler);

}  // namespace orvi::pipes
