/*
 * Builds and parses the two discovery messages inside frames. Each payload is a version byte, a
 * big-endian 32-bit request id, a kinds byte, then the name as length-prefixed text. A reply adds
 * type text, four IP bytes, a 16-bit port, four IPX network bytes and six node bytes. Decoders
 * fill a local message and assign *out only after every check, including that no bytes remain.
 */
#include "norvane/wire/discovery.h"

#include "norvane/wire/bytes.h"
#include "norvane/wire/limits.h"

namespace orvi::norvane::wire {
namespace {

// Accepts 0x01, 0x02 or 0x03; rejects 0 and any bit outside kKindMask.
bool ValidKinds(uint8_t kinds) { return kinds != 0 && (kinds & ~kKindMask) == 0; }

}  // namespace

int EncodeDiscoverRequest(const DiscoverRequest& m, std::vector<uint8_t>* out) {
  if (!ValidKinds(m.kinds)) return kWireMalformed;
  ByteWriter w;
  w.U8(kDiscoveryVersion);
  w.U32(m.request_id);
  w.U8(m.kinds);
  if (int t = w.Text(m.name, kMaxServerNameLen); t != kWireOk) return t;
  return AppendFrame(kDiscoverRequest, w.Bytes(), out);
}

int EncodeDiscoverReply(const DiscoverReply& m, std::vector<uint8_t>* out) {
  // Mirrors the decoder: a reply needs a name and a nonzero port.
  if (!ValidKinds(m.kinds) || m.name.empty() || m.tcp_port == 0) return kWireMalformed;
  ByteWriter w;
  w.U8(kDiscoveryVersion);
  w.U32(m.request_id);
  w.U8(m.kinds);
  if (int t = w.Text(m.name, kMaxServerNameLen); t != kWireOk) return t;
  if (int t = w.Text(m.type, kMaxServerTypeLen); t != kWireOk) return t;
  w.Raw(m.ip.data(), m.ip.size());
  w.U16(m.tcp_port);
  w.Raw(m.ipx_network.data(), m.ipx_network.size());
  w.Raw(m.ipx_node.data(), m.ipx_node.size());
  return AppendFrame(kDiscoverReply, w.Bytes(), out);
}

int DecodeDiscoverRequest(std::span<const uint8_t> payload, DiscoverRequest* out) {
  ByteReader r(payload);
  DiscoverRequest m;
  uint8_t version = 0;
  // A short fixed header reports truncated before the version is checked.
  if (!r.U8(&version) || !r.U32(&m.request_id) || !r.U8(&m.kinds)) return kWireTruncated;
  if (version != kDiscoveryVersion || !ValidKinds(m.kinds)) return kWireMalformed;
  if (int t = r.Text(kMaxServerNameLen, &m.name); t != kWireOk) return t;
  if (int f = r.Finish(); f != kWireOk) return f;
  *out = std::move(m);
  return kWireOk;
}

int DecodeDiscoverReply(std::span<const uint8_t> payload, DiscoverReply* out) {
  ByteReader r(payload);
  DiscoverReply m;
  uint8_t version = 0;
  if (!r.U8(&version) || !r.U32(&m.request_id) || !r.U8(&m.kinds)) return kWireTruncated;
  if (version != kDiscoveryVersion || !ValidKinds(m.kinds)) return kWireMalformed;
  if (int t = r.Text(kMaxServerNameLen, &m.name); t != kWireOk) return t;
  // Text accepts a zero length, so the empty name is refused here.
  if (m.name.empty()) return kWireMalformed;
  if (int t = r.Text(kMaxServerTypeLen, &m.type); t != kWireOk) return t;
  if (!r.Raw(m.ip.data(), m.ip.size()) || !r.U16(&m.tcp_port) ||
      !r.Raw(m.ipx_network.data(), m.ipx_network.size()) ||
      !r.Raw(m.ipx_node.data(), m.ipx_node.size())) {
    return kWireTruncated;
  }
  // Checked only after all fields are read, so a short payload reports truncated first.
  if (m.tcp_port == 0) return kWireMalformed;
  if (int f = r.Finish(); f != kWireOk) return f;
  *out = std::move(m);
  return kWireOk;
}

}  // namespace orvi::norvane::wire
