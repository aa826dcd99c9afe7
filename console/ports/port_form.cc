/*
 * Keeps the control states of a PortForm consistent, with no widgets involved. Each On*Clicked
 * handler stores the clicked control's state and applies a *Rule. The rules build on each other:
 * DirectRule ends with a protocol rule and AuthenticationRule, and AutoDiscoveryRule runs
 * WildcardRule and then the rule for the current protocol. Since later rules overwrite enabled
 * states set by earlier ones, call order decides the result. NewPortForm, InitAddMode,
 * SetUpMappingForAdd, InitPropertiesMode and LoadMapping build the starting state for each mode
 * from stored values.
 */
#include "console/ports/port_form.h"

#include <initializer_list>

#include "common/unset_marker.h"

namespace orvi::console {
namespace {

using C = PortControl;

void Enable(PortForm& f, std::initializer_list<C> controls, bool on) {
  for (C c : controls) f[c].enabled = on;
}

void SelectProtocolRadio(PortForm& f, C radio) {
  // Exactly one of the three protocol radios ends up checked, the one passed in.
  for (C c : {C::kRaw, C::kQen, C::kTelnet}) f[c].checked = c == radio;
}

// The radio that matches the protocol member, with its rule.
void SelectByProtocolMember(PortForm& f) {
  // Any protocol other than Raw or Telnet, an empty one included, selects QEN.
  if (f.protocol == common::kProtocolRaw) {
    RawRule(f);
  } else if (f.protocol == common::kProtocolTelnet) {
    TelnetRule(f);
  } else {
    QenRule(f);
  }
}

void SelectMapMode(PortForm& f, bool direct) {
  f[C::kDirect].checked = direct;
  f[C::kAutoDiscovery].checked = !direct;
}

std::string ShownCredential(const char* element) {
  return std::string(common::ShownText(element));
}

}  // namespace

void RawRule(PortForm& f) {
  f[C::kPortNumber].enabled = true;
  f.protocol = common::kProtocolRaw;
  SelectProtocolRadio(f, C::kRaw);
  Enable(f, {C::kLineDefaultsYes, C::kLineDefaultsNo}, false);
}

void QenRule(PortForm& f) {
  // QEN takes no port number, so the field is cleared and disabled. f.port_number keeps the last
  // typed value, which IpRule puts back when Telnet is chosen.
  f[C::kPortNumber].enabled = false;
  f[C::kPortNumber].text.clear();
  f.protocol = common::kProtocolQen;
  SelectProtocolRadio(f, C::kQen);
  Enable(f, {C::kLineDefaultsYes, C::kLineDefaultsNo}, true);
}

void TelnetRule(PortForm& f) {
  f[C::kPortNumber].enabled = true;
  f.protocol = common::kProtocolTelnet;
  SelectProtocolRadio(f, C::kTelnet);
  Enable(f, {C::kLineDefaultsYes, C::kLineDefaultsNo}, true);
}

void IpRule(PortForm& f) {
  if (f[C::kIp].checked) {
    Enable(f, {C::kRaw, C::kQen, C::kTelnet, C::kAuthentication}, true);
    // With IP on, the protocol radios return and the current protocol's rule runs again. Only
    // Telnet restores f.port_number into the field; Raw keeps whatever text the field had.
    if (f.protocol == common::kProtocolRaw) {
      RawRule(f);
    } else if (f.protocol == common::kProtocolTelnet) {
      TelnetRule(f);
      f[C::kPortNumber].text = f.port_number;
    } else {
      QenRule(f);
    }
  } else {
    // With IP off, the protocol controls, the port number and Authentication are disabled, and the
    // credentials are cleared. f.protocol is left alone, so turning IP on again brings the same
    // radio back.
    Enable(f, {C::kRaw, C::kQen, C::kTelnet, C::kPortNumber, C::kAuthentication}, false);
    f[C::kAuthentication].checked = false;
    CredentialsOffRule(f);
  }
}

// Direct mode fixes the network to IP and locks it, disables QEN and wildcard mapping, and keeps
// the login prompts disabled until Edit Prompts is clicked.
void DirectRule(PortForm& f) {
  Enable(f, {C::kServer, C::kGeneral, C::kSpecific}, false);
  f[C::kConnectTime].enabled = true;
  f[C::kWildcard].checked = false;
  Enable(f, {C::kIp, C::kIpx, C::kRaw, C::kQen, C::kTelnet, C::kPortNumber}, true);
  f[C::kIp].checked = true;
  f[C::kIpx].checked = false;
  Enable(f, {C::kIp, C::kIpx}, false);
  Enable(f, {C::kGeneralLabel, C::kSpecificLabel, C::kGeneral, C::kSpecific, C::kQen}, false);
  f[C::kWildcard].enabled = false;
  f[C::kServer].enabled = true;
  Enable(f,
         {C::kAuthentication, C::kEditPrompts, C::kLogin, C::kPassword, C::kLoginLabel,
          C::kPasswordLabel},
         true);
  Enable(f, {C::kLoginPrompt, C::kPasswordPrompt}, false);
  // The server text comes back from f.server, the value LoadMapping read from the record.
  f[C::kServer].text = f.server;
  // QEN is disabled here, so a QEN protocol falls to the else branch, and TelnetRule then sets the
  // protocol to Telnet.
  if (f.protocol == common::kProtocolRaw) {
    RawRule(f);
  } else {
    TelnetRule(f);
  }
  // With Authentication unchecked, this disables the login fields enabled a few lines above and
  // clears their text.
  AuthenticationRule(f);
}

void AutoDiscoveryRule(PortForm& f) {
  Enable(f, {C::kGeneralLabel, C::kSpecificLabel, C::kGeneral, C::kSpecific, C::kWildcard}, true);
  // Direct disabled QEN; without IP every protocol radio stays disabled (the IP rule's state).
  if (f[C::kIp].checked) f[C::kQen].enabled = true;
  // Direct fixed the network to IP and locked it; a discovered line may be on either network.
  Enable(f, {C::kIp, C::kIpx}, true);
  // WildcardRule disables General, Specific and Server again unless wildcard is checked, and the
  // protocol rule runs last so it sets the port number and line-default states.
  WildcardRule(f);
  SelectByProtocolMember(f);
}

void WildcardRule(PortForm& f) {
  const bool on = f[C::kWildcard].checked;
  Enable(f, {C::kGeneral, C::kSpecific, C::kServer}, on);
  // Turning wildcard on leaves Connect Time's enabled state as it was.
  if (!on) f[C::kConnectTime].enabled = true;
}

void AuthenticationRule(PortForm& f) {
  if (f[C::kAuthentication].checked) {
    Enable(f,
           {C::kLogin, C::kPassword, C::kLoginLabel, C::kPasswordLabel, C::kEditPrompts}, true);
    // The preset prompts replace the prompt texts whenever authentication is applied as on;
    // LoadMapping then overwrites them with the record's values.
    f[C::kLoginPrompt].text = kLoginPromptPreset;
    f[C::kPasswordPrompt].text = kPasswordPromptPreset;
  } else {
    CredentialsOffRule(f);
  }
}

void CredentialsOffRule(PortForm& f) {
  Enable(f,
         {C::kLoginPrompt, C::kPasswordPrompt, C::kLogin, C::kPassword, C::kLoginPromptLabel,
          C::kPasswordPromptLabel, C::kLoginLabel, C::kPasswordLabel, C::kEditPrompts},
         false);
  for (C c : {C::kLoginPrompt, C::kPasswordPrompt, C::kLogin, C::kPassword}) f[c].text.clear();
}

void OnIpClicked(PortForm& f, bool checked) {
  f[C::kIp].checked = checked;
  IpRule(f);
}

void OnIpxClicked(PortForm& f, bool checked) { f[C::kIpx].checked = checked; }

void OnRawClicked(PortForm& f) { RawRule(f); }
void OnQenClicked(PortForm& f) { QenRule(f); }
void OnTelnetClicked(PortForm& f) { TelnetRule(f); }

void OnDirectClicked(PortForm& f) {
  SelectMapMode(f, true);
  DirectRule(f);
}

void OnAutoDiscoveryClicked(PortForm& f) {
  SelectMapMode(f, false);
  AutoDiscoveryRule(f);
}

void OnWildcardClicked(PortForm& f, bool checked) {
  f[C::kWildcard].checked = checked;
  WildcardRule(f);
}

void OnAuthenticationClicked(PortForm& f, bool checked) {
  f[C::kAuthentication].checked = checked;
  f.kept.credentials_in_use = false;  // the user decides about the credentials from now on
  AuthenticationRule(f);
}

void OnEditPromptsClicked(PortForm& f) {
  // Only enables the prompt fields; their text stays as it is.
  Enable(f, {C::kLoginPrompt, C::kPasswordPrompt, C::kLoginPromptLabel, C::kPasswordPromptLabel},
         true);
}

void OnLineDefaultsClicked(PortForm& f, bool yes) {
  f[C::kLineDefaultsYes].checked = yes;
  f[C::kLineDefaultsNo].checked = !yes;
}

PortForm NewPortForm(PortDialogMode mode) {
  PortForm f;
  f.mode = mode;
  f[C::kAdd].text = "&Add";
  f[C::kDone].text = "Done";
  f[C::kClose].text = "Close";
  // Close stays hidden until a port has been added in plain add mode.
  f[C::kClose].visible = false;
  return f;
}

bool InitAddMode(PortForm& f, const std::optional<std::vector<std::string>>& free_names) {
  Enable(f, {C::kLoginPrompt, C::kPasswordPrompt}, false);
  OnLineDefaultsClicked(f, false);
  SelectMapMode(f, false);
  Enable(f, {C::kPortNumberLabel, C::kPortNumber}, true);
  f.com_list.clear();
  // No name is selected until the free names have been read.
  f.com_selected = -1;
  // When the names could not be read, the list stays empty and false is returned; the caller
  // reports the registry error.
  if (!free_names) return false;
  f.com_list = *free_names;
  // A list emptied earlier may fill again (a port deleted meanwhile).
  Enable(f, {C::kComList, C::kAdd, C::kConnectTime, C::kLineDefaultsYes, C::kLineDefaultsNo},
         true);
  const bool none_left = f.com_list.empty();
  if (none_left) {
    Enable(f, {C::kComList, C::kAdd, C::kConnectTime, C::kLineDefaultsYes, C::kLineDefaultsNo},
           false);
  } else {
    f.com_selected = 0;
  }
  // Inside SetUpMappingForAdd, WildcardRule re-enables Connect Time and QenRule re-enables the
  // line-default radios, so the lock below has to be applied again.
  SetUpMappingForAdd(f);
  if (none_left) {
    // The mapping rules enable some of these again; nothing can be added.
    Enable(f, {C::kConnectTime, C::kLineDefaultsYes, C::kLineDefaultsNo}, false);
  }
  return none_left;
}

void SetUpMappingForAdd(PortForm& f) {
  f[C::kWildcard].checked = false;
  WildcardRule(f);
  CredentialsOffRule(f);
  f[C::kAuthentication].checked = false;
  AuthenticationRule(f);
  f.protocol = common::kProtocolQen;
  QenRule(f);
  // With wildcard unchecked, this leaves General, Specific and Server disabled; the IpRule below
  // then disables the protocol controls, because no network is checked.
  AutoDiscoveryRule(f);
  // Each new port starts with no network chosen, as the first one did.
  f[C::kIp].checked = false;
  f[C::kIpx].checked = false;
  IpRule(f);
  f.map_kind = common::kMapKindLine1;
  for (C c : {C::kServer, C::kGeneral, C::kSpecific}) f[c].text.clear();
  f.server.clear();
  f.port_number.clear();
  // Clears everything kept from a loaded record, so the next port does not inherit stored
  // credentials.
  f.kept = PortForm::Kept{};
}

void InitPropertiesMode(PortForm& f, const std::string& port_name,
                        const std::optional<PortKeyValues>& key,
                        const common::MappingRecord* record) {
  Enable(f, {C::kLoginPrompt, C::kPasswordPrompt}, false);
  f.com_list = {port_name};
  f.com_selected = 0;
  f[C::kComList].enabled = false;
  // Both radios start off, so a port without a key shows neither. With a key, use_line_defaults of
  // 1 selects Yes and any other value selects No.
  f[C::kLineDefaultsYes].checked = false;
  f[C::kLineDefaultsNo].checked = false;
  if (key) {
    f[C::kConnectTime].text = std::to_string(key->connect_time);
    OnLineDefaultsClicked(f, key->use_line_defaults == 1);
  } else {
    f[C::kConnectTime].text = "0";
  }
  f[C::kAdd].text = "&OK";
  f[C::kDone].text = "&Close";
  f.caption = "Virtual Port Properties";
  LoadMapping(f, record);
}

void LoadMapping(PortForm& f, const common::MappingRecord* r) {
  f.kept = PortForm::Kept{};
  // Without a record the form keeps its current state, applies auto-discovery, and lets IpRule set
  // the network-dependent controls last.
  if (r == nullptr) {
    AutoDiscoveryRule(f);
    SelectMapMode(f, false);
    IpRule(f);
    return;
  }
  f.kept.present = true;
  f[C::kServer].text = r->server_name;
  f.server = r->server_name;

  // An unknown network string leaves both network boxes as they were. For IPX, the record's
  // protocol and port number are also kept in f.kept.
  const std::string network = r->network;
  if (network == common::kNetworkIp) {
    f[C::kIp].checked = true;
    f[C::kIpx].checked = false;
  } else if (network == common::kNetworkIpx) {
    f[C::kIp].checked = false;
    f[C::kIpx].checked = true;
    f.kept.ipx_protocol = r->protocol;
    f.kept.ipx_port_number = r->port_number;
  } else if (network == common::kNetworkAny) {
    f[C::kIp].checked = true;
    f[C::kIpx].checked = true;
  }
  IpRule(f);

  const std::string protocol = r->protocol;
  // For Raw or Telnet, IpRule may just have disabled Authentication and the port number, when IP
  // is off; they are enabled again here.
  if (protocol == common::kProtocolRaw || protocol == common::kProtocolTelnet) {
    f.port_number = r->port_number;
    if (protocol == common::kProtocolRaw) {
      RawRule(f);
    } else {
      TelnetRule(f);
    }
    f[C::kPortNumber].text = r->port_number;
    Enable(f, {C::kAuthentication, C::kPortNumber}, true);
  } else if (protocol == common::kProtocolQen) {
    QenRule(f);
  }

  f.map_kind = r->map_kind;
  // Direct forces IP only before DirectRule. Wildcard is checked before AutoDiscoveryRule so its
  // fields are enabled when they are filled. Kinds below Direct load the line texts as plain
  // auto-discovery, and any other kind leaves the map mode as set earlier.
  if (r->map_kind == common::kMapKindDirect) {
    SelectMapMode(f, true);
    f[C::kIp].checked = true;
    f[C::kIpx].checked = false;
    DirectRule(f);
  } else if (r->map_kind == common::kMapKindWildcard) {
    SelectMapMode(f, false);
    f[C::kWildcard].checked = true;
    AutoDiscoveryRule(f);
    f[C::kGeneral].text = r->general_line;
    f[C::kSpecific].text = r->specific_line;
  } else if (r->map_kind < common::kMapKindDirect) {
    // Unless wildcard is checked, WildcardRule disables General and Specific here, so their texts
    // are shown but cannot be edited.
    AutoDiscoveryRule(f);
    SelectMapMode(f, false);
    f[C::kGeneral].text = r->general_line;
    f[C::kSpecific].text = r->specific_line;
  }

  const bool own_login = r->auth_flag == common::kAuthOwnLogin;
  f[C::kAuthentication].checked = own_login;
  AuthenticationRule(f);
  // All four stored credentials are kept whatever the flag. When the record is not an own login,
  // credentials_in_use stays true until the user clicks Authentication.
  f.kept.credentials = {r->login_prompt, r->password_prompt, r->login_name, r->password};
  f.kept.credentials_in_use = !own_login;
  if (own_login) {
    f[C::kLoginPrompt].text = ShownCredential(r->login_prompt);
    f[C::kPasswordPrompt].text = ShownCredential(r->password_prompt);
    f[C::kLogin].text = ShownCredential(r->login_name);
    f[C::kPassword].text = ShownCredential(r->password);
  }
}

}  // namespace orvi::console
