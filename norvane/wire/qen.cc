/*
 * Encodes and decodes the QEN line messages carried in TCP frames, and maps QEN event codes to
 * receive results. Fixed-size messages are written as small byte arrays, the others through
 * ByteWriter, and all go through AppendFrame. Each decoder reports a short payload as
 * kWireTruncated and applies the same value checks as its encoder. Except for data, whose
 * remaining bytes are the data, each decoder refuses trailing bytes and writes *out only on
 * success.
 */
#include "norvane/wire/qen.h"

#include "norvane/wire/bytes.h"
#include "norvane/wire/limits.h"

namespace orvi::norvane::wire {
namespace {

// A modem-status event may carry only the CTS, RI and DCD change bits.
constexpr uint16_t kModemStatusBits =
    kQenStatusCtsChanged | kQenStatusRiChanged | kQenStatusDcdChanged;

// Accepts every code from kQenDtrOn through kQenRtsOff inclusive.
bool ValidModemFunction(uint8_t f) { return f >= kQenDtrOn && f <= kQenRtsOff; }
bool ValidPurgeFunction(uint8_t f) { return f == kQenPurgeTransmit || f == kQenPurgeReceive; }
// Only the DTR, RTS and carrier bits may be set; any other bit is rejected.
bool ValidModemControl(uint8_t b) {
  return (b & ~(kModemControlDtr | kModemControlRts | kModemControlCarrier)) == 0;
}

// Unknown events are rejected. A modem-status event needs a nonzero status within its bits, and
// every other event needs status 0. For example, 0x03 with 0x0100 passes, but 0x01 with 0x0100 is
// malformed.
bool ValidEvent(uint8_t event, uint16_t status) {
  if (QenEventResult(event) == 0) return false;
  if (event == kQenEventModemStatus) return status != 0 && (status & ~kModemStatusBits) == 0;
  return status == 0;
}

// Exactly one byte: an empty payload is truncated, and two bytes are malformed.
int DecodeLineOnly(std::span<const uint8_t> payload, uint8_t* line) {
  ByteReader r(payload);
  if (!r.U8(line)) return kWireTruncated;
  return r.Finish();
}

}  // namespace

// The default 0 doubles as the unknown-event signal that ValidEvent relies on.
int QenEventResult(uint8_t event) {
  switch (event) {
    case kQenEventFlowOff: return kQenFlowOff;
    case kQenEventFlowOn: return kQenFlowOn;
    case kQenEventModemStatus: return kQenModemStatusChange;
    case kQenEventNormalTermination: return kQenNormalTermination;
    case kQenEventSupervisorDisconnect: return kQenSupervisorDisconnect;
    case kQenEventIdleTimeOut: return kQenIdleTimeOut;
    case kQenEventAbnormalTermination: return kQenAbnormalTermination;
    case kQenEventBadPacket: return kQenBadPacket;
    default: return 0;
  }
}

// Any code from kQenEventNormalTermination upward counts: 0x12 (idle time-out) gives true, 0x03
// gives false.
bool QenEventEndsLine(uint8_t event) { return event >= kQenEventNormalTermination; }

// Five texts in a fixed order, and empty ones are allowed. The writer is local, so a failing field
// appends nothing to out.
int EncodeQenOpenRequest(const QenOpenRequest& m, std::vector<uint8_t>* out) {
  ByteWriter w;
  if (int t = w.Text(m.server_name, kMaxServerNameLen); t != kWireOk) return t;
  if (int t = w.Text(m.general_line, kMaxLineNameLen); t != kWireOk) return t;
  if (int t = w.Text(m.specific_line, kMaxLineNameLen); t != kWireOk) return t;
  if (int t = w.Text(m.login_name, kMaxLoginNameLen); t != kWireOk) return t;
  if (int t = w.Text(m.password, kMaxPasswordLen); t != kWireOk) return t;
  return AppendFrame(kQenOpen, w.Bytes(), out);
}

int EncodeQenOpenReply(const QenOpenReply& m, std::vector<uint8_t>* out) {
  // Status must lie in 0 through kQenUnknownServer.
  if (m.status > kQenUnknownServer || !ValidModemControl(m.modem_control)) return kWireMalformed;
  const uint8_t payload[3] = {m.status, m.line_number, m.modem_control};
  return AppendFrame(kQenOpenReply, payload, out);
}

// No length field for the bytes; the frame length gives the count. The largest payload, 1 + 1024
// bytes, is well under kMaxPayload.
int EncodeQenData(uint8_t line, std::span<const uint8_t> bytes, std::vector<uint8_t>* out) {
  if (bytes.empty()) return kWireMalformed;
  if (bytes.size() > kMaxQenData) return kWireOversized;
  ByteWriter w;
  w.U8(line);
  w.Raw(bytes.data(), bytes.size());
  return AppendFrame(kQenData, w.Bytes(), out);
}

// Field order is line, big-endian divisor code, format, then the extra bytes. Neither side checks
// values.
int EncodeQenLineFormat(const QenLineFormatMsg& m, std::vector<uint8_t>* out) {
  ByteWriter w;
  w.U8(m.line);
  w.U16(m.format.divisor_code);
  w.U8(m.format.format);
  w.Raw(m.format.extra, sizeof m.format.extra);
  return AppendFrame(kQenLineFormatMsg, w.Bytes(), out);
}

int EncodeQenModemControl(const QenModemControlMsg& m, std::vector<uint8_t>* out) {
  if (!ValidModemFunction(m.function) || !ValidModemControl(m.modem_control)) {
    return kWireMalformed;
  }
  const uint8_t payload[3] = {m.line, m.function, m.modem_control};
  return AppendFrame(kQenModemControlMsg, payload, out);
}

int EncodeQenPurge(const QenPurgeMsg& m, std::vector<uint8_t>* out) {
  if (!ValidPurgeFunction(m.function)) return kWireMalformed;
  const uint8_t payload[2] = {m.line, m.function};
  return AppendFrame(kQenPurgeMsg, payload, out);
}

int EncodeQenClose(const QenCloseMsg& m, std::vector<uint8_t>* out) {
  const uint8_t payload[1] = {m.line};
  return AppendFrame(kQenClose, payload, out);
}

// Status is written as a big-endian 16-bit number after line and event.
int EncodeQenEvent(const QenEventMsg& m, std::vector<uint8_t>* out) {
  if (!ValidEvent(m.event, m.status)) return kWireMalformed;
  ByteWriter w;
  w.U8(m.line);
  w.U8(m.event);
  w.U16(m.status);
  return AppendFrame(kQenEvent, w.Bytes(), out);
}

// Reads the texts in the same order the encoder writes them.
int DecodeQenOpenRequest(std::span<const uint8_t> payload, QenOpenRequest* out) {
  ByteReader r(payload);
  QenOpenRequest m;
  if (int t = r.Text(kMaxServerNameLen, &m.server_name); t != kWireOk) return t;
  if (int t = r.Text(kMaxLineNameLen, &m.general_line); t != kWireOk) return t;
  if (int t = r.Text(kMaxLineNameLen, &m.specific_line); t != kWireOk) return t;
  if (int t = r.Text(kMaxLoginNameLen, &m.login_name); t != kWireOk) return t;
  if (int t = r.Text(kMaxPasswordLen, &m.password); t != kWireOk) return t;
  if (int f = r.Finish(); f != kWireOk) return f;
  *out = std::move(m);
  return kWireOk;
}

int DecodeQenOpenReply(std::span<const uint8_t> payload, QenOpenReply* out) {
  ByteReader r(payload);
  QenOpenReply m;
  if (!r.U8(&m.status) || !r.U8(&m.line_number) || !r.U8(&m.modem_control)) {
    return kWireTruncated;
  }
  // Values are checked only after all three bytes are read, so a short payload reports truncated
  // first.
  if (m.status > kQenUnknownServer || !ValidModemControl(m.modem_control)) return kWireMalformed;
  if (int f = r.Finish(); f != kWireOk) return f;
  *out = m;
  return kWireOk;
}

int DecodeQenData(std::span<const uint8_t> payload, QenDataMsg* out) {
  ByteReader r(payload);
  QenDataMsg m;
  if (!r.U8(&m.line)) return kWireTruncated;
  // No data bytes is malformed, and more than 1024 after the line byte is oversized.
  if (r.Remaining() == 0) return kWireMalformed;
  if (r.Remaining() > kMaxQenData) return kWireOversized;
  // Cannot fail because it takes exactly the remaining bytes, which leaves nothing for Finish to
  // check. m.bytes points into payload.
  r.View(r.Remaining(), &m.bytes);
  *out = m;
  return kWireOk;
}

int DecodeQenLineFormat(std::span<const uint8_t> payload, QenLineFormatMsg* out) {
  ByteReader r(payload);
  QenLineFormatMsg m;
  if (!r.U8(&m.line) || !r.U16(&m.format.divisor_code) || !r.U8(&m.format.format) ||
      !r.Raw(m.format.extra, sizeof m.format.extra)) {
    return kWireTruncated;
  }
  if (int f = r.Finish(); f != kWireOk) return f;
  *out = m;
  return kWireOk;
}

int DecodeQenModemControl(std::span<const uint8_t> payload, QenModemControlMsg* out) {
  ByteReader r(payload);
  QenModemControlMsg m;
  if (!r.U8(&m.line) || !r.U8(&m.function) || !r.U8(&m.modem_control)) return kWireTruncated;
  if (!ValidModemFunction(m.function) || !ValidModemControl(m.modem_control)) {
    return kWireMalformed;
  }
  if (int f = r.Finish(); f != kWireOk) return f;
  *out = m;
  return kWireOk;
}

int DecodeQenPurge(std::span<const uint8_t> payload, QenPurgeMsg* out) {
  ByteReader r(payload);
  QenPurgeMsg m;
  if (!r.U8(&m.line) || !r.U8(&m.function)) return kWireTruncated;
  if (!ValidPurgeFunction(m.function)) return kWireMalformed;
  if (int f = r.Finish(); f != kWireOk) return f;
  *out = m;
  return kWireOk;
}

int DecodeQenClose(std::span<const uint8_t> payload, QenCloseMsg* out) {
  QenCloseMsg m;
  // DecodeLineOnly reports both a missing byte and stray bytes.
  if (int r = DecodeLineOnly(payload, &m.line); r != kWireOk) return r;
  *out = m;
  return kWireOk;
}

int DecodeQenEvent(std::span<const uint8_t> payload, QenEventMsg* out) {
  ByteReader r(payload);
  QenEventMsg m;
  if (!r.U8(&m.line) || !r.U8(&m.event) || !r.U16(&m.status)) return kWireTruncated;
  // Validated on the full decoded values, the same way as the encoder.
  if (!ValidEvent(m.event, m.status)) return kWireMalformed;
  if (int f = r.Finish(); f != kWireOk) return f;
  *out = m;
  return kWireOk;
}

}  // namespace orvi::norvane::wire
