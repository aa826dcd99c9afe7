/*
 * Turns the server's line-list and login messages into framed bytes and back. Each encoder checks
 * the message's fields first, then writes the payload through a ByteWriter and hands it with its
 * message type to AppendFrame, so a rejected message appends nothing to out. Each decoder reads
 * into a local message with a ByteReader, checks every field and the reader's Finish, and only
 * then moves the result into *out. On any failure *out is left untouched.
 */
#include "norvane/wire/server.h"

#include "norvane/wire/bytes.h"
#include "norvane/wire/limits.h"

namespace orvi::norvane::wire {
namespace {

// Accepts kServerUnknown or a result from 14 through 17. Every other byte, 0 included, is
// malformed for both the encoder and the decoder.
bool ValidLoginResult(uint8_t r) { return r == kServerUnknown || (r >= 14 && r <= 17); }

}  // namespace

int EncodeListLinesRequest(const ListLinesRequest& m, std::vector<uint8_t>* out) {
  ByteWriter w;
  if (int t = w.Text(m.server_name, kMaxServerNameLen); t != kWireOk) return t;
  return AppendFrame(kListLinesRequest, w.Bytes(), out);
}

int EncodeListLinesReply(const ListLinesReply& m, std::vector<uint8_t>* out) {
  // Only 0 and 1 are legal for both fields. Anything higher is refused before any byte is written.
  if (m.status > kServerUnknown || m.login_needed > 1) return kWireMalformed;
  if (m.lines.size() > kMaxLinesPerReply) return kWireOversized;
  ByteWriter w;
  w.U8(m.status);
  if (int t = w.Text(m.server_name, kMaxServerNameLen); t != kWireOk) return t;
  if (int t = w.Text(m.type, kMaxServerTypeLen); t != kWireOk) return t;
  w.U8(m.login_needed);
  w.U8(static_cast<uint8_t>(m.lines.size()));
  for (const WireLine& line : m.lines) {
    if (int t = w.Text(line.general, kMaxLineNameLen); t != kWireOk) return t;
    if (int t = w.Text(line.specific, kMaxLineNameLen); t != kWireOk) return t;
    w.U8(line.state);
  }
  return AppendFrame(kListLinesReply, w.Bytes(), out);
}

int EncodeLoginRequest(const LoginRequest& m, std::vector<uint8_t>* out) {
  ByteWriter w;
  if (int t = w.Text(m.server_name, kMaxServerNameLen); t != kWireOk) return t;
  if (int t = w.Text(m.login_name, kMaxLoginNameLen); t != kWireOk) return t;
  if (int t = w.Text(m.password, kMaxPasswordLen); t != kWireOk) return t;
  return AppendFrame(kLoginRequest, w.Bytes(), out);
}

int EncodeLoginReply(const LoginReply& m, std::vector<uint8_t>* out) {
  if (!ValidLoginResult(m.result)) return kWireMalformed;
  // The whole reply payload is this single result byte.
  const uint8_t payload[1] = {m.result};
  return AppendFrame(kLoginReply, payload, out);
}

int DecodeListLinesRequest(std::span<const uint8_t> payload, ListLinesRequest* out) {
  ByteReader r(payload);
  ListLinesRequest m;
  if (int t = r.Text(kMaxServerNameLen, &m.server_name); t != kWireOk) return t;
  if (int f = r.Finish(); f != kWireOk) return f;
  *out = std::move(m);
  return kWireOk;
}

int DecodeListLinesReply(std::span<const uint8_t> payload, ListLinesReply* out) {
  ByteReader r(payload);
  ListLinesReply m;
  // Fields are read in the encoder's order: status, server name, type, login flag, line count,
  // then the lines.
  if (!r.U8(&m.status)) return kWireTruncated;
  if (m.status > kServerUnknown) return kWireMalformed;
  if (int t = r.Text(kMaxServerNameLen, &m.server_name); t != kWireOk) return t;
  if (int t = r.Text(kMaxServerTypeLen, &m.type); t != kWireOk) return t;
  uint8_t count = 0;
  if (!r.U8(&m.login_needed) || !r.U8(&count)) return kWireTruncated;
  if (m.login_needed > 1) return kWireMalformed;
  if (count > kMaxLinesPerReply) return kWireOversized;
  // Each line needs at least three bytes; refuse a count the payload cannot hold before
  // reserving anything for it.
  if (r.Remaining() < static_cast<size_t>(count) * 3) return kWireTruncated;
  // With the check above, a count of 10 with 25 bytes left fails before this reserve, since ten
  // lines need at least 30 bytes.
  m.lines.reserve(count);
  for (uint8_t i = 0; i < count; ++i) {
    WireLine line;
    if (int t = r.Text(kMaxLineNameLen, &line.general); t != kWireOk) return t;
    if (int t = r.Text(kMaxLineNameLen, &line.specific); t != kWireOk) return t;
    if (!r.U8(&line.state)) return kWireTruncated;
    m.lines.push_back(std::move(line));
  }
  // Runs only after every line is read. *out is assigned only once this passes.
  if (int f = r.Finish(); f != kWireOk) return f;
  *out = std::move(m);
  return kWireOk;
}

int DecodeLoginRequest(std::span<const uint8_t> payload, LoginRequest* out) {
  ByteReader r(payload);
  LoginRequest m;
  if (int t = r.Text(kMaxServerNameLen, &m.server_name); t != kWireOk) return t;
  if (int t = r.Text(kMaxLoginNameLen, &m.login_name); t != kWireOk) return t;
  if (int t = r.Text(kMaxPasswordLen, &m.password); t != kWireOk) return t;
  if (int f = r.Finish(); f != kWireOk) return f;
  *out = std::move(m);
  return kWireOk;
}

int DecodeLoginReply(std::span<const uint8_t> payload, LoginReply* out) {
  ByteReader r(payload);
  LoginReply m;
  if (!r.U8(&m.result)) return kWireTruncated;
  // The same result set the encoder allows; the byte must also be the payload's only content for
  // Finish to pass.
  if (!ValidLoginResult(m.result)) return kWireMalformed;
  if (int f = r.Finish(); f != kWireOk) return f;
  *out = m;
  return kWireOk;
}

}  // namespace orvi::norvane::wire
