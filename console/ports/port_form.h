#pragma once
// The port dialog's controls as plain data, and the rules that change them when the user clicks
// a control, when the dialog opens in add or properties mode, and when a mapping is loaded. The
// dialog (port_dialog.h) mirrors this state into its widgets after every change, so every rule
// is tested here without a window.
//
// "Members" are the values the dialog keeps beside its controls (the protocol, the port number,
// the map kind and the server name): some rules put them back into the controls.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/mapping_record.h"

namespace orvi::console {

enum class PortControl {
  kComList,          // "COM Ports "
  kConnectTime,      // "Connect Time (secs) "
  kLineDefaultsYes,  // "&Yes"
  kLineDefaultsNo,   // "&No"
  kAutoDiscovery,    // "Auto-Discovery (QEN)"
  kDirect,           // "Direct"
  kWildcard,         // "Enable &Wild Card Mapping"
  kServer,           // "Server Name/\nIP address"
  kGeneral,          // "General Line "
  kSpecific,         // "Specific Line "
  kGeneralLabel,
  kSpecificLabel,
  kIp,   // "&IP"
  kIpx,  // "IP&X"
  kRaw,
  kQen,
  kTelnet,
  kPortNumber,       // the "Port No" edit
  kPortNumberLabel,  // "Port No"
  kAuthentication,
  kLoginPrompt,
  kPasswordPrompt,
  kLogin,
  kPassword,
  kLoginPromptLabel,
  kPasswordPromptLabel,
  kLoginLabel,
  kPasswordLabel,
  kEditPrompts,  // "Edit Login and Password Prompt"
  kAdd,          // "&Add" / "&OK"
  kDone,         // "Done" / "&Close" (cancel)
  kClose,        // "Close": leaves through the restart question
  kCount
};

struct ControlState {
  bool enabled = true;
  bool checked = false;
  bool visible = true;
  std::string text;  // edits: their text; buttons: their caption when it changes
};

enum class PortDialogMode { kAdd, kProperties };

struct PortForm {
  std::array<ControlState, static_cast<size_t>(PortControl::kCount)> controls;
  ControlState& operator[](PortControl c) { return controls[static_cast<size_t>(c)]; }
  const ControlState& operator[](PortControl c) const { return controls[static_cast<size_t>(c)]; }

  PortDialogMode mode = PortDialogMode::kAdd;
  std::string caption = "Add New Port";
  std::vector<std::string> com_list;
  int com_selected = -1;

  // Members.
  std::string protocol;     // "Raw", "QEN", "Telnet"
  std::string port_number;  // decimal text
  char map_kind = '\0';
  std::string server;

  // What a loaded record held that the controls do not show, written back while the user
  // leaves it alone, so that saving unchanged properties loses nothing.
  struct Kept {
    bool present = false;          // the port had a mapping record when the dialog opened
    std::array<std::string, 4> credentials;  // elements 4 to 7 as stored
    bool credentials_in_use = false;  // dropped once "Authentication" is clicked
    std::string ipx_protocol;      // elements 1 and 2 of an "IPX" record
    std::string ipx_port_number;
  } kept;
};

// Texts the rules put into fields.
inline constexpr char kLoginPromptPreset[] = "Login:";
inline constexpr char kPasswordPromptPreset[] = "Password:";
inline constexpr char kNoMorePortsText[] =
    "No more ports available on system! \nRemove existing ports and try again";

// The rules, named as the controls they belong to.
void RawRule(PortForm& f);
void QenRule(PortForm& f);
void TelnetRule(PortForm& f);
void IpRule(PortForm& f);  // by the current state of "&IP"
void DirectRule(PortForm& f);
void AutoDiscoveryRule(PortForm& f);
void WildcardRule(PortForm& f);
void AuthenticationRule(PortForm& f);
void CredentialsOffRule(PortForm& f);

// Clicks. Check boxes pass their new state; radios select themselves.
void OnIpClicked(PortForm& f, bool checked);
void OnIpxClicked(PortForm& f, bool checked);
void OnRawClicked(PortForm& f);
void OnQenClicked(PortForm& f);
void OnTelnetClicked(PortForm& f);
void OnDirectClicked(PortForm& f);
void OnAutoDiscoveryClicked(PortForm& f);
void OnWildcardClicked(PortForm& f, bool checked);
void OnAuthenticationClicked(PortForm& f, bool checked);
void OnEditPromptsClicked(PortForm& f);
void OnLineDefaultsClicked(PortForm& f, bool yes);

// A fresh form as the dialog is built: every control enabled, "Close" hidden.
PortForm NewPortForm(PortDialogMode mode);

// Add mode, when the dialog opens and after each port added: the free COM names (nullopt: the
// store could not be read, initialisation stops before the list and the mapping fields).
// Returns true when the list is empty and the "no more ports" message is due.
bool InitAddMode(PortForm& f, const std::optional<std::vector<std::string>>& free_names);

// The mapping fields' state for a new port.
void SetUpMappingForAdd(PortForm& f);

// Properties mode: the port's name as the only entry, its key's values when found (nullopt: no
// key matched, neither "&Yes" nor "&No" selected), the captions, then LoadMapping.
struct PortKeyValues {
  int connect_time = 0;
  int use_line_defaults = 0;
};
void InitPropertiesMode(PortForm& f, const std::string& port_name,
                        const std::optional<PortKeyValues>& key,
                        const common::MappingRecord* record);

// Fills the mapping fields from the port's record (nullptr: the port has none).
void LoadMapping(PortForm& f, const common::MappingRecord* record);

}  // namespace orvi::console
