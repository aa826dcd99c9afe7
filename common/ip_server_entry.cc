/*
 * Converts between an IP server entry's stored bytes and its address and protocol text, and turns
 * address text into a network-order number. Building writes both strings into a zeroed buffer, and
 * parsing splits them at the zero bytes. ParseDottedAddress checks the address on its own.
 */
#include "common/ip_server_entry.h"

#include <arpa/inet.h>

#include <cstring>

#include "common/field_splitter.h"

namespace orvi::common {

int BuildIpServerEntry(std::string_view address, std::string_view protocol,
                       IpServerEntryData* out) {
  *out = IpServerEntryData{};
  if (address.empty() || address.size() > kDottedAddressMaxChars ||
      protocol.size() > kServerProtocolMaxChars ||
      address.find('\0') != std::string_view::npos ||
      protocol.find('\0') != std::string_view::npos) {
    return -1;
  }
  std::memcpy(out->bytes, address.data(), address.size());
  if (!protocol.empty()) std::memcpy(out->bytes + address.size() + 1, protocol.data(), protocol.size());
  // With the address at most 15 characters the two strings and their NULs always end inside this
  // length; the rest of it is zero.
  out->length = static_cast<Dword>(protocol.size() + kIpServerEntryLengthBase);
  return static_cast<int>(out->length);
}

int ParseIpServerEntry(std::span<const uint8_t> data, IpServerAddressText* out) {
  *out = IpServerAddressText{};
  const FieldSlot slots[] = {TextSlot(out->address), TextSlot(out->protocol)};
  return static_cast<int>(SplitFields(data, data.size(), slots).elements);
}

int ParseDottedAddress(const char* text, uint32_t* address_net) {
  *address_net = 0;
  in_addr parsed{};
  if (text == nullptr || inet_pton(AF_INET, text, &parsed) != 1) return -1;
  if (parsed.s_addr == INADDR_NONE) return -1;
  *address_net = parsed.s_addr;
  return 0;
}

}  // namespace orvi::common
