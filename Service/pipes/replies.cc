/*
 * Builds each control reply as a fixed array plus a used length: a code byte alone, or a code
 * followed by the modem status byte or by a four-byte count.
 */
#include "Service/pipes/replies.h"

namespace orvi::pipes {

namespace ch = orvi::channel;

namespace {

ReplyBytes Single(uint8_t code) {
  ReplyBytes r;
  r.bytes[0] = code;
  r.size = 1;
  return r;
}

}  // namespace

ReplyBytes EncodeRepConnected() { return Single(ch::kRepConnected); }
ReplyBytes EncodeRepOpenFailed() { return Single(ch::kRepOpenFailed); }
ReplyBytes EncodeRepClosed() { return Single(ch::kRepClosed); }
ReplyBytes EncodeRepStop() { return Single(ch::kRepStop); }

ReplyBytes EncodeRepModemStatus(uint8_t modem_status) {
  ReplyBytes r;
  r.bytes[0] = ch::kRepModemStatus;
  r.bytes[1] = modem_status;
  // The length comes from the contract's size constant rather than from the bytes filled in here.
  r.size = ch::kRepModemStatusSize;
  return r;
}

ReplyBytes EncodeRepSent(uint32_t count) {
  ReplyBytes r;
  r.bytes[0] = ch::kRepSent;
  ch::PutU32(r.bytes.data() + 1, count);
  r.size = ch::kRepSentSize;
  return r;
}

}  // namespace orvi::pipes
