#pragma once
// "&Add" (and "&OK" in properties mode) of the port dialog: takes the fields, checks the port
// number and the mapping, then writes the port key and the mapping record together. Nothing is
// written when a check refuses, so a refused add leaves no port behind.

#include <optional>
#include <string>
#include <vector>

#include "console/ports/port_form.h"
#include "console/ports/shown_message.h"

namespace orvi::console {

inline constexpr char kPortRangeText[] = "Enter Port Value between 1 and 65535";
inline constexpr char kRegistryErrorText[] = "Could not add port \nReason :Registry Error";
inline constexpr char kMappingNotStoredText[] = "Could not map port \nReason :Registry Error";

struct AddResult {
  bool stored = false;  // the port (and its mapping) are in the store
  std::string port_name;
  std::vector<ShownMessage> messages;  // in the order they are shown
  std::optional<PortControl> focus;
};

// The protocol and port-number members from the radios: Raw and Telnet with the port field,
// QEN with "599". No radio checked leaves them.
void TakeProtocolAndPort(PortForm& form);

// Runs the sequence on the form (which it updates: the protocol members, an emptied port
// field, expanded wildcard fields). The port is the selected COM entry (add mode) or the only
// one (properties mode).
AddResult RunAddSequence(PortForm& form);

}  // namespace orvi::console
