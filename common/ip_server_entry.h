#pragma once
// The IP server entry: one value per hand-configured server in the "IPServerList" key, named
// after the server. Two forms are read alike:
//   REG_MULTI_SZ  address NUL protocol NUL zeros   (the console writes this; length = protocol
//                                                   length + 22, the bytes after the protocol zero)
//   REG_SZ        address NUL                      (the protocol reads as empty)
// This file is pure; ip_server_list.h reads and writes the store.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/registry_paths.h"

namespace orvi::common {

struct IpServerEntryData {
  uint8_t bytes[kServerProtocolMaxChars + kIpServerEntryLengthBase] = {};
  Dword length = 0;
};

// Builds the console's form. -1 when the address is empty or longer than a dotted address, or
// the protocol is longer than kServerProtocolMaxChars; else the length.
int BuildIpServerEntry(std::string_view address, std::string_view protocol,
                       IpServerEntryData* out);

struct IpServerAddressText {
  char address[kIpServerEntryBytes] = {};
  char protocol[kIpServerEntryBytes] = {};
};

// Splits the data of either form (string 0 the address, string 1 the protocol) into *out, which
// is cleared first; returns the number of strings found.
int ParseIpServerEntry(std::span<const uint8_t> data, IpServerAddressText* out);

// Dotted-decimal text to a 32-bit address in network byte order. -1 (address 0) for anything
// that is not four decimal octets; 255.255.255.255 is refused too, as it is no server's address.
int ParseDottedAddress(const char* text, uint32_t* address_net);

}  // namespace orvi::common
