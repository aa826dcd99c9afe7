#pragma once
// Discovery over UDP: a client sends a DiscoverRequest to each configured target; every server
// that matches answers with a DiscoverReply to the sender's address and port.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "norvane/wire/frame.h"

namespace orvi::norvane::wire {

inline constexpr uint8_t kDiscoveryVersion = 1;
inline constexpr uint8_t kKindIp = 0x01;   // reachable by IP name and address
inline constexpr uint8_t kKindIpx = 0x02;  // reachable by IPX address (carried over IP)
inline constexpr uint8_t kKindMask = kKindIp | kKindIpx;

struct DiscoverRequest {
  uint32_t request_id = 0;   // echoed in the replies
  uint8_t kinds = kKindIp;   // servers offering any of these kinds answer
  std::string name;          // empty: every server; else only the server of this name

  bool operator==(const DiscoverRequest&) const = default;
};

struct DiscoverReply {
  uint32_t request_id = 0;
  uint8_t kinds = kKindIp;                 // what this server offers
  std::string name;                        // 1 to 47 characters
  std::string type;                        // "DADI", "VORI" or empty
  std::array<uint8_t, 4> ip{};             // address to use; 0.0.0.0 means the reply's source
  uint16_t tcp_port = 0;                   // server requests and QEN lines; never 0
  std::array<uint8_t, 4> ipx_network{};    // meaningful with kKindIpx
  std::array<uint8_t, 6> ipx_node{};

  bool operator==(const DiscoverReply&) const = default;
};

// Encoders append one whole frame, or nothing with kWireMalformed / kWireOversized.
int EncodeDiscoverRequest(const DiscoverRequest& m, std::vector<uint8_t>* out);
int EncodeDiscoverReply(const DiscoverReply& m, std::vector<uint8_t>* out);
// Decoders take the payload of a frame of the matching type.
int DecodeDiscoverRequest(std::span<const uint8_t> payload, DiscoverRequest* out);
int DecodeDiscoverReply(std::span<const uint8_t> payload, DiscoverReply* out);

}  // namespace orvi::norvane::wire
