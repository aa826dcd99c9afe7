/*
 * Implements frame headers and the byte readers and writers behind every message codec.
 * DecodeFrame takes type and length from the 3-byte header and returns a payload span into the
 * caller's buffer, which must outlive the Frame. DecodeDatagram adds that the frame fills the
 * whole datagram. Failed integer, raw and view reads leave the reader's position unchanged.
 */
#include "norvane/wire/frame.h"

#include "norvane/wire/bytes.h"

namespace orvi::norvane::wire {

int DecodeFrame(std::span<const uint8_t> in, Frame* out) {
  if (in.size() < kFrameHeaderSize) return kWireTruncated;
  // Big-endian: bytes 0x01 0x00 give a length of 256.
  const size_t length = (static_cast<size_t>(in[1]) << 8) | in[2];
  if (length > kMaxPayload) return kWireOversized;
  // The subtraction cannot underflow because the size was checked above.
  if (in.size() - kFrameHeaderSize < length) return kWireTruncated;
  out->type = in[0];
  out->payload = in.subspan(kFrameHeaderSize, length);
  out->size = kFrameHeaderSize + length;
  return kWireOk;
}

int DecodeDatagram(std::span<const uint8_t> in, Frame* out) {
  Frame f;
  const int r = DecodeFrame(in, &f);
  if (r != kWireOk) return r;
  // For example, a 10-byte datagram holding a frame with a 5-byte payload (size 8) is malformed.
  if (f.size != in.size()) return kWireMalformed;
  *out = f;
  return kWireOk;
}

// Checks before pushing, so nothing is appended on failure. out is not cleared; the frame goes
// after any existing bytes.
int AppendFrame(uint8_t type, std::span<const uint8_t> payload, std::vector<uint8_t>* out) {
  if (payload.size() > kMaxPayload) return kWireOversized;
  out->push_back(type);
  out->push_back(static_cast<uint8_t>(payload.size() >> 8));
  out->push_back(static_cast<uint8_t>(payload.size() & 0xFF));
  out->insert(out->end(), payload.begin(), payload.end());
  return kWireOk;
}

bool ByteReader::U8(uint8_t* v) {
  if (Remaining() < 1) return false;
  *v = in_[pos_++];
  return true;
}

bool ByteReader::U16(uint16_t* v) {
  if (Remaining() < 2) return false;
  *v = static_cast<uint16_t>((in_[pos_] << 8) | in_[pos_ + 1]);
  pos_ += 2;
  return true;
}

bool ByteReader::U32(uint32_t* v) {
  if (Remaining() < 4) return false;
  *v = (static_cast<uint32_t>(in_[pos_]) << 24) | (static_cast<uint32_t>(in_[pos_ + 1]) << 16) |
       (static_cast<uint32_t>(in_[pos_ + 2]) << 8) | in_[pos_ + 3];
  pos_ += 4;
  return true;
}

bool ByteReader::Raw(uint8_t* dst, size_t n) {
  if (Remaining() < n) return false;
  for (size_t i = 0; i < n; ++i) dst[i] = in_[pos_ + i];
  pos_ += n;
  return true;
}

bool ByteReader::View(size_t n, std::span<const uint8_t>* v) {
  if (Remaining() < n) return false;
  *v = in_.subspan(pos_, n);
  pos_ += n;
  return true;
}

// A failure after the length byte leaves pos_ one byte further on; callers here abandon the reader
// after any failure.
int ByteReader::Text(size_t max, std::string* v) {
  uint8_t n = 0;
  if (!U8(&n)) return kWireTruncated;
  // Compared before the bytes are checked, so a too-long length reports oversized even when the
  // input is also short.
  if (n > max) return kWireOversized;
  if (Remaining() < n) return kWireTruncated;
  std::string s(reinterpret_cast<const char*>(in_.data() + pos_), n);
  if (s.find('\0') != std::string::npos) return kWireMalformed;
  pos_ += n;
  *v = std::move(s);
  return kWireOk;
}

void ByteWriter::U16(uint16_t v) {
  out_.push_back(static_cast<uint8_t>(v >> 8));
  out_.push_back(static_cast<uint8_t>(v & 0xFF));
}

void ByteWriter::U32(uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(static_cast<uint8_t>(v >> shift));
}

int CheckText(std::string_view v, size_t max) {
  // The 255 cap comes from the single length byte and applies even when max is larger.
  if (v.size() > max || v.size() > 255) return kWireOversized;
  if (v.find('\0') != std::string_view::npos) return kWireMalformed;
  return kWireOk;
}

int ByteWriter::Text(std::string_view v, size_t max) {
  if (int c = CheckText(v, max); c != kWireOk) return c;
  out_.push_back(static_cast<uint8_t>(v.size()));
  out_.insert(out_.end(), v.begin(), v.end());
  return kWireOk;
}

}  // namespace orvi::norvane::wire
