#pragma once
// The address of a hand-configured IP server, as the four fields of the address control give it.
// Only addresses inside the classic host ranges are taken: the network and broadcast ends of each
// class, loopback (127) and everything from 224 on are refused.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace orvi::console {

// One entry per field, first octet first; empty when the field is empty.
using AddressFields = std::array<std::optional<uint8_t>, 4>;

// The address as one number, first octet most significant (the address control's form).
uint32_t AddressValue(const AddressFields& fields);

// All four fields filled and the address inside its class's range.
bool IsAcceptableServerAddress(const AddressFields& fields);

// "a.b.c.d" of a first-octet-most-significant address.
std::string DottedText(uint32_t address_host_order);

}  // namespace orvi::console
