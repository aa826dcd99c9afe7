/*
 * Hands the login dialogue buffered Telnet text in pieces no larger than the caller's capacity.
 */
#include "Service/connect/telnet_dialogue_receiver.h"

#include <algorithm>
#include <cstring>

namespace orvi::connect {

size_t TelnetDialogueReceiver::ReceiveStep(uint8_t* buffer, size_t capacity) {
  // A new receive happens only once pending_ is empty; a failed or empty receive yields 0.
  if (pending_.Empty() && link_.TelnetReceive(norvane_, connection_, line_, pending_) <= 0) {
    pending_.Clear();
    return 0;
  }
  const size_t n = std::min(capacity, pending_.Size());
  if (n > 0) std::memcpy(buffer, pending_.Bytes().data(), n);
  pending_.Consume(n);
  return n;
}

}  // namespace orvi::connect
