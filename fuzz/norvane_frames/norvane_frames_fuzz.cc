// Hostile bytes into every Norvane decoder and into the client's QEN receive path.
// The first byte picks the target; the rest is the input.
//   even: a stream of frames; each payload goes to the decoder its type names, and what a
//         decoder accepts must encode back to the same bytes.
//   odd:  a QEN line's incoming stream, fed in pieces and received with varying capacities;
//         results must be byte counts within the capacity or known receive codes.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "contracts/norvane_types.h"
#include "norvane/qen_receiver.h"
#include "norvane/wire/frame.h"
#include "tests/norvane/wire_roundtrip.h"

namespace {

using orvi::norvane::QenReceiver;
namespace wire = orvi::norvane::wire;

void Frames(std::span<const uint8_t> in) {
  while (!in.empty()) {
    wire::Frame f;
    if (wire::DecodeFrame(in, &f) != wire::kWireOk) return;
    if (f.size > in.size()) std::abort();
    const auto rt = wire::testing::DecodeAndReencode(f.type, f.payload);
    if (rt.decoded == wire::kWireOk && !rt.same) std::abort();
    in = in.subspan(f.size);
  }
}

bool KnownResult(int r) {
  switch (r) {
    case 0: case -1: case -8: case -9: case -10: case -11: case -12: case -23: case -24:
    case -25:
      return true;
    default:
      return r > 0;
  }
}

void Receive(std::span<const uint8_t> in) {
  if (in.size() < 2) return;
  QenReceiver r(in[0]);
  const uint8_t step = static_cast<uint8_t>(in[1] | 1);
  in = in.subspan(2);
  uint8_t buffer[orvi::kQenReceiveCapacity];
  size_t capacity = 1 + in.size() % orvi::kQenReceiveCapacity;
  while (!in.empty()) {
    const size_t n = in.size() < step ? in.size() : step;
    r.Feed(in.first(n));
    in = in.subspan(n);
    for (int i = 0; i < 4; ++i) {
      uint16_t length = 0;
      uint16_t status = 0;
      const int result = r.Next(buffer, capacity, &length, &status);
      if (!KnownResult(result)) std::abort();
      if (result > 0 && (length != result || length > capacity)) std::abort();
      if (result != orvi::kQenModemStatusChange && status != 0) std::abort();
      if (result == 0) break;
      capacity = 1 + (capacity * 7) % orvi::kQenReceiveCapacity;
    }
  }
  r.FeedEnd();
  uint16_t length = 0;
  uint16_t status = 0;
  for (int i = 0; i < 8; ++i) {
    const int result = r.Next(buffer, capacity, &length, &status);
    if (!KnownResult(result) || result == 0) std::abort();  // after the end nothing waits
    if (result == -1) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> in(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    Frames(in);
  } else {
    Receive(in);
  }
  return 0;
}
