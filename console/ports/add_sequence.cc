/*
 * Runs the port dialog's add step. It reads the chosen COM name, the connect time and the
 * line-default choice, and fills the protocol and port number from the radios. It checks the
 * number, then asks PlanMapping whether to write a mapping, skip it or refuse. Finally a single
 * WritePortSetup call stores the port key together with the optional record. Each refusal returns
 * before that call, carrying its message and the control to focus.
 */
#include "console/ports/add_sequence.h"

#include "common/port_setup.h"
#include "console/ports/store_mapping.h"
#include "console/ports/text_rules.h"

namespace orvi::console {
namespace {

using C = PortControl;

}  // namespace

void TakeProtocolAndPort(PortForm& f) {
  if (f[C::kRaw].checked) {
    f.protocol = common::kProtocolRaw;
    f.port_number = f[C::kPortNumber].text;
  } else if (f[C::kQen].checked) {
    f.protocol = common::kProtocolQen;
    f.port_number = common::kQenPortNumber;
  } else if (f[C::kTelnet].checked) {
    f.protocol = common::kProtocolTelnet;
    f.port_number = f[C::kPortNumber].text;
  }
}

namespace {

// The number is checked where a record will carry it: Direct, or a network with IP. Without IP
// the record says QEN and 599 (or nothing is stored), and the field is disabled.
bool PortNumberUsed(const PortForm& f) {
  // QEN always stores its fixed number, so there is no typed value to check.
  if (f.protocol == common::kProtocolQen) return false;
  // Example: Auto Discovery checked and IP unchecked gives false; Auto Discovery unchecked gives
  // true whatever IP says.
  return !f[C::kAutoDiscovery].checked || f[C::kIp].checked;
}

}  // namespace

AddResult RunAddSequence(PortForm& f) {
  AddResult result;
  // An out-of-range selection returns stored false, with no message and no focus.
  if (f.com_selected < 0 || f.com_selected >= static_cast<int>(f.com_list.size())) return result;
  result.port_name = f.com_list[static_cast<size_t>(f.com_selected)];
  const int connect_time = ConnectTimeValue(f[C::kConnectTime].text);
  const int use_line_defaults = f[C::kLineDefaultsYes].checked ? 1 : 0;

  TakeProtocolAndPort(f);
  if (PortNumberUsed(f) && !ParsePortNumber(f.port_number, 1)) {
    result.messages.push_back({kPortRangeText, MessageIcon::kNone});
    f[C::kPortNumber].text.clear();
    result.focus = C::kPortNumber;
    return result;
  }

  MappingPlan plan = PlanMapping(f);
  // The plan's messages are kept even when it goes on to write; a registry message is appended
  // after them.
  result.messages = plan.messages;
  if (plan.action == MappingAction::kRefuse) {
    result.focus = plan.focus;
    return result;
  }

  const common::PortSetupResult written = common::WritePortSetup(
      result.port_name.c_str(), static_cast<reg::Dword>(use_line_defaults),
      static_cast<reg::Dword>(connect_time),
      plan.action == MappingAction::kWrite ? &plan.record : nullptr);
  if (written.port_key != reg::ERROR_SUCCESS) {
    result.messages.push_back({kRegistryErrorText, MessageIcon::kError});
    return result;
  }
  if (written.mapping != reg::ERROR_SUCCESS) {
    result.messages.push_back({kMappingNotStoredText, MessageIcon::kError});
    return result;
  }
  result.stored = true;
  return result;
}

}  // namespace orvi::console
