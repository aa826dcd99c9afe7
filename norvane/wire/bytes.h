#pragma once
// Bounded readers and writers for payloads: big-endian integers and length-prefixed text
// (one length byte, then the bytes, no terminator, no NUL inside).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "norvane/wire/frame.h"

namespace orvi::norvane::wire {

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> in) : in_(in) {}

  bool U8(uint8_t* v);
  bool U16(uint16_t* v);
  bool U32(uint32_t* v);
  // Copies n raw bytes.
  bool Raw(uint8_t* dst, size_t n);
  // A view of the n next bytes.
  bool View(size_t n, std::span<const uint8_t>* v);
  // kWireOk, kWireTruncated, kWireOversized (length above max) or kWireMalformed (a NUL byte).
  int Text(size_t max, std::string* v);
  size_t Remaining() const { return in_.size() - pos_; }
  // kWireOk when every byte was used, else kWireMalformed.
  int Finish() const { return Remaining() == 0 ? kWireOk : kWireMalformed; }

 private:
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
};

class ByteWriter {
 public:
  void U8(uint8_t v) { out_.push_back(v); }
  void U16(uint16_t v);
  void U32(uint32_t v);
  void Raw(const uint8_t* src, size_t n) { out_.insert(out_.end(), src, src + n); }
  // Appends the text, or nothing and the reason (see CheckText).
  int Text(std::string_view v, size_t max);
  const std::vector<uint8_t>& Bytes() const { return out_; }

 private:
  std::vector<uint8_t> out_;
};

// kWireOk when the text fits max (and one length byte) and holds no NUL byte; else
// kWireOversized or kWireMalformed.
int CheckText(std::string_view v, size_t max);

}  // namespace orvi::norvane::wire
