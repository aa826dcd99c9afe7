#pragma once
// Framing shared by every Norvane protocol: a 3-byte header (type, payload length as a
// big-endian 16-bit number) and the payload. A UDP datagram carries exactly one frame; a TCP
// connection carries a sequence of them. Decoders are pure functions over byte spans and
// answer malformed input with a result code, never by reading past it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvi::norvane::wire {

// Results of every decoder and encoder here.
inline constexpr int kWireOk = 0;
inline constexpr int kWireTruncated = -1;  // input ends before the frame or field does
inline constexpr int kWireMalformed = -2;  // bad value, wrong type, stray bytes, bad text
inline constexpr int kWireOversized = -3;  // a length above the protocol's limit

inline constexpr size_t kFrameHeaderSize = 3;
inline constexpr size_t kMaxPayload = 4096;

// Message types. 0x0_ discovery (UDP), 0x1_ server requests (TCP), 0x2_ QEN lines (TCP).
enum MessageType : uint8_t {
  kDiscoverRequest = 0x01,
  kDiscoverReply = 0x02,
  kListLinesRequest = 0x10,
  kListLinesReply = 0x11,
  kLoginRequest = 0x12,
  kLoginReply = 0x13,
  kQenOpen = 0x20,
  kQenOpenReply = 0x21,
  kQenData = 0x22,
  kQenLineFormatMsg = 0x23,
  kQenModemControlMsg = 0x24,
  kQenPurgeMsg = 0x25,
  kQenClose = 0x26,
  kQenEvent = 0x27,
};

struct Frame {
  uint8_t type = 0;
  std::span<const uint8_t> payload;  // points into the decoded input
  size_t size = 0;                   // header plus payload
};

// The first complete frame at the start of `in`. kWireTruncated: not all of it has arrived
// yet (a stream reader waits for more); kWireOversized: the length field exceeds kMaxPayload.
int DecodeFrame(std::span<const uint8_t> in, Frame* out);

// A datagram must hold exactly one frame.
int DecodeDatagram(std::span<const uint8_t> in, Frame* out);

// Appends header and payload; kWireOversized (nothing appended) above kMaxPayload.
int AppendFrame(uint8_t type, std::span<const uint8_t> payload, std::vector<uint8_t>* out);

}  // namespace orvi::norvane::wire
