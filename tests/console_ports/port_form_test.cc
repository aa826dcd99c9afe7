// The port dialog's field rules, its add and properties set-up and LoadMapping, on the plain
// form the dialog mirrors.

#include <gtest/gtest.h>

#include "console/ports/port_form.h"
#include "tests/console_ports/form_helpers.h"

namespace orvi::console {
namespace {

using namespace testing;
using namespace std::string_literals;

// CTL pairs a control with its own spelled name so that Enabled can return one string such as
// "kRaw- kIp+". A failure then shows the state of every listed control at once, with + for enabled
// and - for disabled.
#define CTL(x) {C::x, #x}

// The add form from AddForm offers COM7 and COM8 with the first selected. It opens with line
// defaults No, Auto-Discovery and QEN checked, no network, protocol "QEN" and map kind '1'. The
// protocol, authentication and line fields stay disabled until a network is chosen, while the
// network boxes and Add are enabled.
TEST(PortFormAdd, OpensWithAutoDiscoveryQenAndNoNetwork) {
  const PortForm f = AddForm();
  EXPECT_EQ(f.com_list, (std::vector<std::string>{"COM7", "COM8"}));
  EXPECT_EQ(f.com_selected, 0);
  EXPECT_TRUE(f[C::kLineDefaultsNo].checked);
  EXPECT_FALSE(f[C::kLineDefaultsYes].checked);
  EXPECT_TRUE(f[C::kAutoDiscovery].checked);
  EXPECT_FALSE(f[C::kDirect].checked);
  EXPECT_TRUE(f[C::kQen].checked);
  EXPECT_FALSE(f[C::kRaw].checked || f[C::kTelnet].checked);
  EXPECT_FALSE(f[C::kIp].checked || f[C::kIpx].checked || f[C::kWildcard].checked ||
               f[C::kAuthentication].checked);
  EXPECT_EQ(f.protocol, "QEN");
  EXPECT_EQ(f.map_kind, '1');
  EXPECT_EQ(Enabled(f, {CTL(kRaw), CTL(kQen), CTL(kTelnet), CTL(kAuthentication),
                        CTL(kPortNumber), CTL(kServer), CTL(kGeneral), CTL(kSpecific),
                        CTL(kLoginPrompt), CTL(kPasswordPrompt), CTL(kLogin), CTL(kPassword),
                        CTL(kEditPrompts), CTL(kIp), CTL(kIpx), CTL(kWildcard), CTL(kAdd)}),
            "kRaw- kQen- kTelnet- kAuthentication- kPortNumber- kServer- kGeneral- kSpecific- "
            "kLoginPrompt- kPasswordPrompt- kLogin- kPassword- kEditPrompts- kIp+ kIpx+ "
            "kWildcard+ kAdd+");
  EXPECT_TRUE(f[C::kDone].visible);
  EXPECT_FALSE(f[C::kClose].visible);
  EXPECT_EQ(f.caption, "Add New Port");
}

// An empty free list makes InitAddMode return true and select nothing. It disables the list, Add,
// connect time and both line-defaults radios, and only Done stays enabled. The later call with
// COM9 returns false and enables them again, so the same form can be set up twice.
TEST(PortFormAdd, NoFreeNameDisablesAddingButNotDone) {
  PortForm f = NewPortForm(PortDialogMode::kAdd);
  EXPECT_TRUE(InitAddMode(f, std::vector<std::string>{}));
  EXPECT_EQ(f.com_selected, -1);
  EXPECT_EQ(Enabled(f, {CTL(kComList), CTL(kAdd), CTL(kConnectTime), CTL(kLineDefaultsYes),
                        CTL(kLineDefaultsNo), CTL(kDone)}),
            "kComList- kAdd- kConnectTime- kLineDefaultsYes- kLineDefaultsNo- kDone+");
  // A later pass with a free name again offers it.
  EXPECT_FALSE(InitAddMode(f, std::vector<std::string>{"COM9"}));
  EXPECT_EQ(Enabled(f, {CTL(kComList), CTL(kAdd), CTL(kConnectTime)}),
            "kComList+ kAdd+ kConnectTime+");
}

// nullopt stands for a store that could not be read. InitAddMode returns false and stops before
// filling the list or the mapping fields, which is why protocol is still empty.
TEST(PortFormAdd, UnreadableStoreStopsBeforeTheListAndTheMapping) {
  PortForm f = NewPortForm(PortDialogMode::kAdd);
  EXPECT_FALSE(InitAddMode(f, std::nullopt));
  EXPECT_TRUE(f.com_list.empty());
  EXPECT_EQ(f.com_selected, -1);
  EXPECT_TRUE(f.protocol.empty());  // mapping fields not set up
}

// Checking IP enables the protocol radios and re-checks QEN, the remembered protocol, whose port
// number stays disabled. Telnet enables the port number and the line-defaults radios. After IP is
// unchecked and checked again, Telnet and the typed 23 come back. Raw disables line defaults,
// while QEN empties and disables the port field and enables line defaults again.
TEST(PortFormRules, IpEnablesTheProtocolsAndReselectsTheRememberedOne) {
  PortForm f = AddForm();
  OnIpClicked(f, true);
  EXPECT_EQ(Enabled(f, {CTL(kRaw), CTL(kQen), CTL(kTelnet), CTL(kAuthentication),
                        CTL(kPortNumber)}),
            "kRaw+ kQen+ kTelnet+ kAuthentication+ kPortNumber-");
  EXPECT_TRUE(f[C::kQen].checked);

  OnTelnetClicked(f);
  EXPECT_TRUE(f[C::kPortNumber].enabled);
  EXPECT_TRUE(f[C::kLineDefaultsYes].enabled);
  // Both the shown text and the form's port_number member are set to 23 before IP is toggled.
  f[C::kPortNumber].text = "23";
  f.port_number = "23";
  OnIpClicked(f, false);
  EXPECT_EQ(Enabled(f, {CTL(kRaw), CTL(kQen), CTL(kTelnet), CTL(kAuthentication),
                        CTL(kPortNumber)}),
            "kRaw- kQen- kTelnet- kAuthentication- kPortNumber-");
  OnIpClicked(f, true);
  EXPECT_TRUE(f[C::kTelnet].checked);
  EXPECT_EQ(f[C::kPortNumber].text, "23");

  OnRawClicked(f);
  EXPECT_EQ(f.protocol, "Raw");
  EXPECT_EQ(Enabled(f, {CTL(kLineDefaultsYes), CTL(kLineDefaultsNo)}),
            "kLineDefaultsYes- kLineDefaultsNo-");
  OnQenClicked(f);
  EXPECT_EQ(f[C::kPortNumber].text, "");
  EXPECT_FALSE(f[C::kPortNumber].enabled);
  EXPECT_EQ(Enabled(f, {CTL(kLineDefaultsYes), CTL(kLineDefaultsNo)}),
            "kLineDefaultsYes+ kLineDefaultsNo+");
}

// Unchecking IP also unchecks authentication and empties and disables the credential fields, so a
// later IP check starts with no login.
TEST(PortFormRules, UncheckingIpClearsAuthenticationAndItsFields) {
  PortForm f = AddForm();
  OnIpClicked(f, true);
  OnAuthenticationClicked(f, true);
  f[C::kLogin].text = "bob";
  OnIpClicked(f, false);
  EXPECT_FALSE(f[C::kAuthentication].checked);
  EXPECT_EQ(f[C::kLogin].text, "");
  EXPECT_EQ(f[C::kLoginPrompt].text, "");
  EXPECT_FALSE(f[C::kLogin].enabled);
}

// Direct locks the network to IP alone: IPX and wildcard are unchecked and all three boxes
// disabled. QEN is not offered under Direct, so Telnet is checked. The server field is enabled and
// emptied, while general and specific stay off. Going back to Auto-Discovery unlocks the networks
// and QEN but keeps Raw, and the server field is disabled again.
TEST(PortFormRules, DirectLocksTheNetworkToIpAndOffersRawOrTelnet) {
  PortForm f = AddForm();
  OnIpxClicked(f, true);
  OnWildcardClicked(f, true);
  f[C::kServer].text = "typed before";
  OnDirectClicked(f);
  EXPECT_TRUE(f[C::kDirect].checked);
  EXPECT_FALSE(f[C::kAutoDiscovery].checked);
  EXPECT_TRUE(f[C::kIp].checked);
  EXPECT_FALSE(f[C::kIpx].checked);
  EXPECT_FALSE(f[C::kWildcard].checked);
  EXPECT_TRUE(f[C::kTelnet].checked);  // the member said QEN, which Direct does not offer
  EXPECT_EQ(f[C::kServer].text, "");   // the server member comes back
  EXPECT_EQ(Enabled(f, {CTL(kIp), CTL(kIpx), CTL(kWildcard), CTL(kQen), CTL(kRaw), CTL(kTelnet),
                        CTL(kServer), CTL(kGeneral), CTL(kSpecific), CTL(kGeneralLabel),
                        CTL(kPortNumber), CTL(kAuthentication), CTL(kLogin), CTL(kConnectTime)}),
            "kIp- kIpx- kWildcard- kQen- kRaw+ kTelnet+ kServer+ kGeneral- kSpecific- "
            "kGeneralLabel- kPortNumber+ kAuthentication+ kLogin- kConnectTime+");

  OnRawClicked(f);
  OnAutoDiscoveryClicked(f);
  EXPECT_TRUE(f[C::kRaw].checked);
  EXPECT_EQ(Enabled(f, {CTL(kIp), CTL(kIpx), CTL(kQen), CTL(kWildcard), CTL(kGeneral),
                        CTL(kServer)}),
            "kIp+ kIpx+ kQen+ kWildcard+ kGeneral- kServer-");
}

// Wildcard enables the three pattern fields, and unchecking it disables them again without
// touching connect time.
TEST(PortFormRules, WildcardEnablesThePatternFields) {
  PortForm f = AddForm();
  OnWildcardClicked(f, true);
  EXPECT_EQ(Enabled(f, {CTL(kServer), CTL(kGeneral), CTL(kSpecific)}),
            "kServer+ kGeneral+ kSpecific+");
  OnWildcardClicked(f, false);
  EXPECT_EQ(Enabled(f, {CTL(kServer), CTL(kGeneral), CTL(kSpecific), CTL(kConnectTime)}),
            "kServer- kGeneral- kSpecific- kConnectTime+");
}

// Authentication presets the prompts to "Login:" and "Password:" but leaves them locked until Edit
// Prompts is clicked, while login and password are editable at once. Unchecking authentication
// empties and disables all four.
TEST(PortFormRules, AuthenticationPresetsThePromptsAndThePromptButtonUnlocksThem) {
  PortForm f = AddForm();
  OnIpClicked(f, true);
  OnAuthenticationClicked(f, true);
  EXPECT_EQ(f[C::kLoginPrompt].text, "Login:");
  EXPECT_EQ(f[C::kPasswordPrompt].text, "Password:");
  EXPECT_EQ(Enabled(f, {CTL(kLogin), CTL(kPassword), CTL(kLoginLabel), CTL(kEditPrompts),
                        CTL(kLoginPrompt), CTL(kPasswordPrompt), CTL(kLoginPromptLabel)}),
            "kLogin+ kPassword+ kLoginLabel+ kEditPrompts+ kLoginPrompt- kPasswordPrompt- "
            "kLoginPromptLabel-");
  OnEditPromptsClicked(f);
  EXPECT_EQ(Enabled(f, {CTL(kLoginPrompt), CTL(kPasswordPrompt), CTL(kLoginPromptLabel),
                        CTL(kPasswordPromptLabel)}),
            "kLoginPrompt+ kPasswordPrompt+ kLoginPromptLabel+ kPasswordPromptLabel+");
  f[C::kPassword].text = "secret";
  OnAuthenticationClicked(f, false);
  for (C c : {C::kLoginPrompt, C::kPasswordPrompt, C::kLogin, C::kPassword}) {
    EXPECT_EQ(f[c].text, "");
    EXPECT_FALSE(f[c].enabled);
  }
}

// The properties form here is for COM5 with no mapping record and the port key values {45, 1},
// read as connect time 45 and line defaults Yes. The form takes the OK/Close captions and a
// single, locked list entry.
TEST(PortFormProperties, CaptionsAndTheOnlyPort) {
  const PortForm f = PropertiesForm(nullptr, {45, 1});
  EXPECT_EQ(f.caption, "Virtual Port Properties");
  EXPECT_EQ(f[C::kAdd].text, "&OK");
  EXPECT_EQ(f[C::kDone].text, "&Close");
  EXPECT_EQ(f.com_list, (std::vector<std::string>{"COM5"}));
  EXPECT_FALSE(f[C::kComList].enabled);
  EXPECT_EQ(f[C::kConnectTime].text, "45");
  EXPECT_TRUE(f[C::kLineDefaultsYes].checked);
  // No record: Auto-Discovery with the protocol controls disabled.
  EXPECT_TRUE(f[C::kAutoDiscovery].checked);
  EXPECT_EQ(Enabled(f, {CTL(kRaw), CTL(kQen), CTL(kTelnet), CTL(kAuthentication)}),
            "kRaw- kQen- kTelnet- kAuthentication-");
}

// With no port key at all, connect time shows 0 and neither line-defaults radio is checked.
TEST(PortFormProperties, MissingPortKeySelectsNeitherYesNorNo) {
  PortForm f = NewPortForm(PortDialogMode::kProperties);
  InitPropertiesMode(f, "COM5", std::nullopt, nullptr);
  EXPECT_EQ(f[C::kConnectTime].text, "0");
  EXPECT_FALSE(f[C::kLineDefaultsYes].checked);
  EXPECT_FALSE(f[C::kLineDefaultsNo].checked);
}

// A record of map kind '2' loads as Direct. The server field holds the address and is enabled, the
// line fields are empty and disabled, and the network boxes are locked.
TEST(LoadMapping, DirectRecordLeavesTheLineFieldsEmptyAndDisabled) {
  const auto r = RecordOf("IP\0Telnet\0" "23\0" "1\0????????\0????????\0????????\0????????\0" "2\0"
                          "10.1.2.3\0\0"s);
  const PortForm f = PropertiesForm(&r);
  EXPECT_TRUE(f[C::kDirect].checked);
  EXPECT_TRUE(f[C::kTelnet].checked);
  EXPECT_EQ(f[C::kPortNumber].text, "23");
  EXPECT_EQ(f[C::kServer].text, "10.1.2.3");
  EXPECT_EQ(f[C::kGeneral].text, "");
  EXPECT_EQ(f[C::kSpecific].text, "");
  EXPECT_EQ(Enabled(f, {CTL(kGeneral), CTL(kSpecific), CTL(kServer), CTL(kIp), CTL(kIpx)}),
            "kGeneral- kSpecific- kServer+ kIp- kIpx-");
  EXPECT_EQ(f.map_kind, '2');
}

// An IPX record checks IPX and not IP. The protocol radios, authentication and port number are all
// disabled even though QEN is checked, and the three line fields load as stored.
TEST(LoadMapping, IpxRecordDisablesTheProtocolRadiosAndAuthentication) {
  const auto r = RecordOf("IPX\0QEN\0" "599\0" "1\0????????\0????????\0????????\0????????\0" "1\0"
                          "agsrv\0gen\0spec\0\0"s);
  const PortForm f = PropertiesForm(&r);
  EXPECT_FALSE(f[C::kIp].checked);
  EXPECT_TRUE(f[C::kIpx].checked);
  EXPECT_TRUE(f[C::kQen].checked);
  EXPECT_EQ(Enabled(f, {CTL(kRaw), CTL(kQen), CTL(kTelnet), CTL(kAuthentication),
                        CTL(kPortNumber)}),
            "kRaw- kQen- kTelnet- kAuthentication- kPortNumber-");
  EXPECT_EQ(f[C::kServer].text, "agsrv");
  EXPECT_EQ(f[C::kGeneral].text, "gen");
  EXPECT_EQ(f[C::kSpecific].text, "spec");
}

// The fourth record field decides authentication: "0" checks it and loads the prompts and
// credentials, "1" leaves all four fields empty. As the rows show, a value holding '?' loads
// empty, so the password p?w and every placeholder appear blank while the other fields still load.
TEST(LoadMapping, CredentialsShowOnlyWithAuthenticationAndPlaceholdersShowEmpty) {
  struct Row {
    const char* name;
    std::string record;
    bool authentication;
    const char* login_prompt;
    const char* password_prompt;
    const char* login;
    const char* password;
  } rows[] = {
      {"own login", "IP\0Raw\0" "4001\0" "0\0user:\0pass:\0bob\0pw\0" "1\0s\0g\0x\0\0"s, true,
       "user:", "pass:", "bob", "pw"},
      {"password with '?'", "IP\0Raw\0" "4001\0" "0\0user:\0pass:\0bob\0p?w\0" "1\0s\0g\0x\0\0"s,
       true, "user:", "pass:", "bob", ""},
      {"placeholders", "IP\0Raw\0" "4001\0" "0\0????????\0????????\0????????????????\0????????\0"
                       "1\0s\0g\0x\0\0"s,
       true, "", "", "", ""},
      {"no own login", "IP\0Raw\0" "4001\0" "1\0user:\0pass:\0bob\0pw\0" "1\0s\0g\0x\0\0"s, false,
       "", "", "", ""},
  };
  for (const Row& row : rows) {
    const auto r = RecordOf(row.record);
    const PortForm f = PropertiesForm(&r);
    EXPECT_EQ(f[C::kAuthentication].checked, row.authentication) << row.name;
    EXPECT_EQ(f[C::kLoginPrompt].text, row.login_prompt) << row.name;
    EXPECT_EQ(f[C::kPasswordPrompt].text, row.password_prompt) << row.name;
    EXPECT_EQ(f[C::kLogin].text, row.login) << row.name;
    EXPECT_EQ(f[C::kPassword].text, row.password) << row.name;
  }
}

// An ANY record of map kind '3' loads as Auto-Discovery with IP, IPX and Wildcard all checked. The
// patterns show as stored, even the general one made only of question marks, and all three pattern
// fields are enabled.
TEST(LoadMapping, WildcardRecordChecksTheBoxAndShowsThePatterns) {
  const auto r = RecordOf("ANY\0Telnet\0" "23\0" "1\0????????\0????????\0????????\0????????\0" "3\0"
                          "AG??????\0????????\0PORT??????????\0\0"s);
  const PortForm f = PropertiesForm(&r);
  EXPECT_TRUE(f[C::kAutoDiscovery].checked);
  EXPECT_TRUE(f[C::kWildcard].checked);
  EXPECT_TRUE(f[C::kIp].checked && f[C::kIpx].checked);
  EXPECT_TRUE(f[C::kTelnet].checked);
  EXPECT_EQ(f[C::kGeneral].text, "????????");
  EXPECT_EQ(f[C::kSpecific].text, "PORT??????????");
  EXPECT_EQ(Enabled(f, {CTL(kServer), CTL(kGeneral), CTL(kSpecific)}),
            "kServer+ kGeneral+ kSpecific+");
}

}  // namespace
}  // namespace orvi::console
