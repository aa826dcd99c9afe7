#pragma once
// What the port dialog stores as the port's mapping when a port is added or its properties are
// saved: the checks in their order with their messages, and the record. Pure: the add sequence
// writes the record.

#include <optional>
#include <vector>

#include "common/mapping_record.h"
#include "console/ports/port_form.h"
#include "console/ports/shown_message.h"

namespace orvi::console {

inline constexpr char kInvalidLoginDetailsText[] = "Invalid Login Details, Please Re-enter";
inline constexpr char kServerNameEmptyText[] = "Server Name cannot be empty";
inline constexpr char kEmptyServerNameText[] = "Empty Server Name";
inline constexpr char kEmptyGeneralLineText[] = "Empty General Line";
inline constexpr char kEmptySpecificLineText[] = "Empty Specific Line";
inline constexpr char kNoNetworkText[] = "Atleast one protocol has to be selected";
inline constexpr char kNoWildcardCharactersText[] =
    "WARNING! : Wild Card Mapping Enabled \nPattern entered does not have Wild card "
    "Characters\nFor doing Specific map right click on the line display list";

enum class MappingAction {
  kRefuse,   // a message was shown; the dialog stays open
  kNothing,  // the port stays without a mapping
  kWrite,
};

struct MappingPlan {
  MappingAction action = MappingAction::kNothing;
  std::vector<ShownMessage> messages;  // in the order they are shown
  std::optional<PortControl> focus;    // the field that gets the focus after a refusal
  common::MappingRecord record;        // kWrite
};

// The credential combinations "Authentication" accepts, as a code of 8 (login prompt), 4
// (password prompt), 2 (login) and 1 (password) for each field filled.
bool CredentialCodeAllowed(int code);

// Composes the port's mapping from the form. The protocol and port-number members must already
// hold what is stored (the add sequence takes them from the radios first). Wildcard fields are
// expanded in the form as they are checked.
MappingPlan PlanMapping(PortForm& form);

}  // namespace orvi::console
