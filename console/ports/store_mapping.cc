/*
 * Turns the port form into the mapping record to store, or into a refusal with its message and the
 * field to focus. PlanMapping checks the credential combination first, then takes one of three
 * paths. Direct writes an IP record with the typed server. Auto-discovery without a wildcard
 * writes the member map kind and the typed names. A wildcard map first expands each pattern inside
 * the form, then writes the patterns as a wildcard map. Credentials feeds every written record,
 * and Refuse builds every early refusal.
 */
#include "console/ports/store_mapping.h"

#include <array>
#include <string>

#include "common/unset_marker.h"
#include "console/ports/wildcard.h"

namespace orvi::console {
namespace {

using C = PortControl;

// Marks the plan refused with one message that has no icon. Record fields already set stay in the
// plan, and kRefuse keeps the dialog open.
MappingPlan Refuse(MappingPlan plan, std::string text, std::optional<C> focus = std::nullopt) {
  plan.action = MappingAction::kRefuse;
  plan.messages.push_back({std::move(text), MessageIcon::kNone});
  plan.focus = focus;
  return plan;
}

// Elements 4 to 7: what the fields hold, an empty one as the unset marker. While the user has
// not touched "Authentication", a loaded record's credentials go back as they were (a QEN line
// logs in with them whatever the flag says); an empty field whose stored element was already a
// marker keeps that marker.
std::array<std::string, 4> Credentials(const PortForm& f) {
  const std::array<C, 4> fields = {C::kLoginPrompt, C::kPasswordPrompt, C::kLogin, C::kPassword};
  std::array<std::string, 4> out;
  for (size_t i = 0; i < 4; ++i) {
    const std::string& typed = f[fields[i]].text;
    const std::string& stored = f.kept.credentials[i];
    if (f.kept.credentials_in_use) {
      out[i] = stored;
    } else if (typed.empty() && !stored.empty() && common::IsUnset(stored)) {
      out[i] = stored;
    } else {
      out[i] = std::string(common::StoredText(typed, common::kUnsetText));
    }
    // Whether typed or stored, each element is cut to the record's credential width.
    if (out[i].size() > common::kMappingCredentialMaxChars) {
      out[i].resize(common::kMappingCredentialMaxChars);
    }
  }
  return out;
}

void SetCredentials(common::MappingRecord& r, const std::array<std::string, 4>& c) {
  common::SetField(r.login_prompt, c[0]);
  common::SetField(r.password_prompt, c[1]);
  common::SetField(r.login_name, c[2]);
  common::SetField(r.password, c[3]);
}

bool HasQuestionMark(const std::string& s) { return s.find('?') != std::string::npos; }

}  // namespace

bool CredentialCodeAllowed(int code) {
  switch (code) {
    case 0: case 3: case 8: case 10: case 12: case 13: case 14: case 15:
      return true;
    default:
      return false;
  }
}

MappingPlan PlanMapping(PortForm& f) {
  MappingPlan plan;
  const bool own_login = f[C::kAuthentication].checked;
  if (own_login) {
    // Example: filling the login prompt and the password prompt while leaving login and password
    // empty gives 8 + 4 = 12, which is accepted. A login without its password gives 2, which is
    // refused.
    const int code = (f[C::kLoginPrompt].text.empty() ? 0 : 8) +
                     (f[C::kPasswordPrompt].text.empty() ? 0 : 4) +
                     (f[C::kLogin].text.empty() ? 0 : 2) + (f[C::kPassword].text.empty() ? 0 : 1);
    if (!CredentialCodeAllowed(code)) return Refuse(std::move(plan), kInvalidLoginDetailsText);
  }
  const std::array<std::string, 4> credentials = Credentials(f);
  common::MappingRecord& r = plan.record;
  r.auth_flag = own_login ? common::kAuthOwnLogin : common::kAuthNoDialogue;

  // Direct needs only a server name. The network is always IP, and the protocol and port come from
  // the members, so the IP and IPX boxes are not read.
  if (!f[C::kAutoDiscovery].checked) {  // Direct
    const std::string& host = f[C::kServer].text;
    if (host.empty()) return Refuse(std::move(plan), kServerNameEmptyText, C::kServer);
    common::SetField(r.network, common::kNetworkIp);
    common::SetField(r.protocol, f.protocol);
    common::SetField(r.port_number, f.port_number);
    SetCredentials(r, credentials);
    r.map_kind = common::kMapKindDirect;
    common::SetField(r.server_name, host);
    plan.action = MappingAction::kWrite;
    return plan;
  }

  const bool ip = f[C::kIp].checked;
  const bool ipx = f[C::kIpx].checked;
  const bool wildcard = f[C::kWildcard].checked;
  // A wildcard map is refused, in this order, for an empty server, an empty general line, an empty
  // specific line or no network, before any pattern is touched.
  if (wildcard) {
    if (f[C::kServer].text.empty()) return Refuse(std::move(plan), kEmptyServerNameText, C::kServer);
    if (f[C::kGeneral].text.empty()) {
      return Refuse(std::move(plan), kEmptyGeneralLineText, C::kGeneral);
    }
    if (f[C::kSpecific].text.empty()) {
      return Refuse(std::move(plan), kEmptySpecificLineText, C::kSpecific);
    }
    if (!ip && !ipx) return Refuse(std::move(plan), kNoNetworkText, C::kIp);
  } else if (!ip && !ipx) {
    // Saving a mapped port with no network would close as saved yet keep the old record.
    if (f.kept.present) return Refuse(std::move(plan), kNoNetworkText, C::kIp);
    // A port left with no network and no earlier record gets no mapping at all, and nothing is
    // refused.
    plan.action = MappingAction::kNothing;
    return plan;
  }

  common::SetField(r.network, ip && ipx ? common::kNetworkAny
                              : ip      ? common::kNetworkIp
                                        : common::kNetworkIpx);
  if (ip) {
    common::SetField(r.protocol, f.protocol);
    common::SetField(r.port_number, f.port_number);
  } else if (!f.kept.ipx_protocol.empty()) {
    // An IPX record keeps the protocol it was stored with (the radios are locked without IP).
    common::SetField(r.protocol, f.kept.ipx_protocol);
    common::SetField(r.port_number, f.kept.ipx_port_number);
  } else {
    common::SetField(r.protocol, common::kProtocolQen);
    common::SetField(r.port_number, common::kQenPortNumber);
  }
  SetCredentials(r, credentials);

  if (!wildcard) {
    // The map kind comes from the member, not from any control.
    r.map_kind = f.map_kind;
    common::SetField(r.server_name, f[C::kServer].text);
    common::SetField(r.general_line, f[C::kGeneral].text);
    common::SetField(r.specific_line, f[C::kSpecific].text);
    plan.action = MappingAction::kWrite;
    return plan;
  }

  const struct {
    C field;
    size_t width;
  } patterns[] = {{C::kServer, kServerPatternWidth},
                  {C::kSpecific, kSpecificPatternWidth},
                  {C::kGeneral, kGeneralPatternWidth}};
  // Patterns run server, then specific, then general. Each expanded text is written back before
  // the refusal check, so a refused field shows its all-'?' expansion and later fields stay as
  // typed.
  for (const auto& p : patterns) {
    const WildcardResult expanded = ExpandWildcard(f[p.field].text, p.width);
    f[p.field].text = expanded.text;
    if (expanded.refused) return Refuse(std::move(plan), kWildcardRefusedText, p.field);
  }
  const std::string& server = f[C::kServer].text;
  const std::string& general = f[C::kGeneral].text;
  const std::string& specific = f[C::kSpecific].text;
  // After expansion any '*' has become '?', so this warns only when no pattern held either
  // character. The record is still written.
  if (!HasQuestionMark(server) && !HasQuestionMark(general) && !HasQuestionMark(specific)) {
    plan.messages.push_back({kNoWildcardCharactersText, MessageIcon::kInformation});
  }
  r.map_kind = common::kMapKindWildcard;
  common::SetField(r.server_name, server);
  common::SetField(r.general_line, general);
  common::SetField(r.specific_line, specific);
  plan.action = MappingAction::kWrite;
  return plan;
}

}  // namespace orvi::console
