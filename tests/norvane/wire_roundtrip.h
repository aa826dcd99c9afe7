#pragma once
// Decodes a payload with the decoder its frame type names and, when that succeeds, encodes the
// result again. A sound decoder accepts only canonical input, so the bytes must come back
// unchanged. Shared by the seeded random test and the fuzz target.

#include <cstdint>
#include <span>
#include <vector>

#include "norvane/wire/discovery.h"
#include "norvane/wire/frame.h"
#include "norvane/wire/qen.h"
#include "norvane/wire/server.h"

namespace orvi::norvane::wire::testing {

struct RoundTrip {
  int decoded = kWireMalformed;  // the decoder's result
  bool same = false;             // decoded and re-encoded to the same frame
};

template <typename M, typename Dec, typename Enc>
RoundTrip Check(uint8_t type, std::span<const uint8_t> payload, Dec dec, Enc enc) {
  RoundTrip r;
  M m;
  r.decoded = dec(payload, &m);
  if (r.decoded != kWireOk) return r;
  std::vector<uint8_t> again;
  if (enc(m, &again) != kWireOk) return r;
  std::vector<uint8_t> original;
  AppendFrame(type, payload, &original);
  r.same = again == original;
  return r;
}

// The types that have a decoder; a frame of any other type has none.
inline const uint8_t kDecodableTypes[] = {
    kDiscoverRequest, kDiscoverReply, kListLinesRequest, kListLinesReply,
    kLoginRequest,    kLoginReply,    kQenOpen,          kQenOpenReply,
    kQenData,         kQenLineFormatMsg, kQenModemControlMsg, kQenPurgeMsg,
    kQenClose,        kQenEvent};

inline RoundTrip DecodeAndReencode(uint8_t type, std::span<const uint8_t> payload) {
  switch (type) {
    case kDiscoverRequest:
      return Check<DiscoverRequest>(type, payload, DecodeDiscoverRequest, EncodeDiscoverRequest);
    case kDiscoverReply:
      return Check<DiscoverReply>(type, payload, DecodeDiscoverReply, EncodeDiscoverReply);
    case kListLinesRequest:
      return Check<ListLinesRequest>(type, payload, DecodeListLinesRequest,
                                     EncodeListLinesRequest);
    case kListLinesReply:
      return Check<ListLinesReply>(type, payload, DecodeListLinesReply, EncodeListLinesReply);
    case kLoginRequest:
      return Check<LoginRequest>(type, payload, DecodeLoginRequest, EncodeLoginRequest);
    case kLoginReply:
      return Check<LoginReply>(type, payload, DecodeLoginReply, EncodeLoginReply);
    case kQenOpen:
      return Check<QenOpenRequest>(type, payload, DecodeQenOpenRequest, EncodeQenOpenRequest);
    case kQenOpenReply:
      return Check<QenOpenReply>(type, payload, DecodeQenOpenReply, EncodeQenOpenReply);
    case kQenData:
      return Check<QenDataMsg>(type, payload, DecodeQenData,
                               [](const QenDataMsg& m, std::vector<uint8_t>* out) {
                                 return EncodeQenData(m.line, m.bytes, out);
                               });
    case kQenLineFormatMsg:
      return Check<QenLineFormatMsg>(type, payload, DecodeQenLineFormat, EncodeQenLineFormat);
    case kQenModemControlMsg:
      return Check<QenModemControlMsg>(type, payload, DecodeQenModemControl,
                                       EncodeQenModemControl);
    case kQenPurgeMsg:
      return Check<QenPurgeMsg>(type, payload, DecodeQenPurge, EncodeQenPurge);
    case kQenClose:
      return Check<QenCloseMsg>(type, payload, DecodeQenClose, EncodeQenClose);
    case kQenEvent:
      return Check<QenEventMsg>(type, payload, DecodeQenEvent, EncodeQenEvent);
    default:
      return RoundTrip{};
  }
}

}  // namespace orvi::norvane::wire::testing
