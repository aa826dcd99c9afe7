// The mapping record's bytes as the port dialog (StoreMapping) and a list mapping
// (WriteLineMapping) compose them, the port dialog's checks in their order, and what an
// unchanged Properties save writes back.

#include <gtest/gtest.h>

#include <functional>

#include "console/ports/add_sequence.h"
#include "console/ports/line_mapping.h"
#include "console/ports/store_mapping.h"
#include "console/ports/wildcard.h"
#include "tests/console_ports/form_helpers.h"

namespace orvi::console {
namespace {

using namespace testing;
using namespace std::string_literals;

// Each row: what the user does in a fresh add-mode form, then the plan's action, messages and
// bytes.
struct DialogRow {
  // Printed with each failure so the failing row can be told apart.
  const char* name;
  // Applied to a fresh add-mode form, in the order a user would click and type.
  std::function<void(PortForm&)> user;
  MappingAction action;
  // The texts of the plan's messages, compared as a list, so both order and count matter.
  std::vector<std::string> messages;
  std::string bytes;  // kWrite only
};

// kNoCredentials is four elements of eight '?' with their zero terminators, 4 × 9 = 36 bytes. The
// expected rows show it wherever no login of the port's own was set.
const std::string kQ8 = "????????";
const std::string kNoCredentials = kQ8 + "\0"s + kQ8 + "\0"s + kQ8 + "\0"s + kQ8 + "\0"s;

// Runs TakeProtocolAndPort on the form before PlanMapping, so every plan in this file is made from
// a form prepared the same way.
MappingPlan Plan(PortForm& f) {
  TakeProtocolAndPort(f);
  return PlanMapping(f);
}

// Each row starts from its own AddForm (COM7 and COM8 free), so no row sees another's clicks.
// Bytes are compared only for kWrite, through Readable, so a mismatch prints '|' instead of zero
// bytes.
void CheckRows(const std::vector<DialogRow>& rows) {
  for (const DialogRow& row : rows) {
    PortForm f = AddForm();
    row.user(f);
    const MappingPlan plan = Plan(f);
    EXPECT_EQ(plan.action, row.action) << row.name;
    std::vector<std::string> texts;
    for (const ShownMessage& m : plan.messages) texts.push_back(m.text);
    EXPECT_EQ(texts, row.messages) << row.name;
    if (row.action == MappingAction::kWrite) {
      EXPECT_EQ(Readable(RecordBytes(plan.record)), Readable(row.bytes)) << row.name;
    }
  }
}

TEST(StoreMappingBytes, EveryNetworkProtocolAndKind) {
  CheckRows({
      {"IP, Raw, a specific line (kind 1)",
       [](PortForm& f) {
         // Raw with port 4001 on IP alone gives "IP\0Raw\04001\0". It is followed by "1",
         // kNoCredentials, and "1" with empty server, general and specific elements.
         OnIpClicked(f, true);
         OnRawClicked(f);
         f[C::kPortNumber].text = "4001";
       },
       MappingAction::kWrite, {},
       "IP\0Raw\0" "4001\0" "1\0"s + kNoCredentials + "1\0\0\0\0\0\0"s},
      {"IP, QEN: 599",
       [](PortForm& f) { OnIpClicked(f, true); }, MappingAction::kWrite, {},
       "IP\0QEN\0" "599\0" "1\0"s + kNoCredentials + "1\0\0\0\0\0\0"s},
      {"IPX only: QEN and 599 whatever was chosen",
       [](PortForm& f) {
         // Raw and 4001 are set while IP is checked, then IP is swapped for IPX. The record still
         // says QEN and 599, so IPX alone overrides the protocol and port typed earlier.
         OnIpClicked(f, true);
         OnRawClicked(f);
         f[C::kPortNumber].text = "4001";
         OnIpClicked(f, false);
         OnIpxClicked(f, true);
       },
       MappingAction::kWrite, {},
       "IPX\0QEN\0" "599\0" "1\0"s + kNoCredentials + "1\0\0\0\0\0\0"s},
      {"both networks: ANY, Telnet",
       [](PortForm& f) {
         // Checking both networks stores the network as "ANY" and keeps the chosen Telnet and port
         // 23.
         OnIpClicked(f, true);
         OnIpxClicked(f, true);
         OnTelnetClicked(f);
         f[C::kPortNumber].text = "23";
       },
       MappingAction::kWrite, {},
       "ANY\0Telnet\0" "23\0" "1\0"s + kNoCredentials + "1\0\0\0\0\0\0"s},
      {"Direct: ten texts, IP, kind 2, the host",
       [](PortForm& f) {
         // Direct is chosen after IPX, yet the record says IP with kind 2 and the host as its only
         // line element.
         OnIpxClicked(f, true);
         OnDirectClicked(f);
         OnRawClicked(f);
         f[C::kPortNumber].text = "20001";
         f[C::kServer].text = "10.1.2.3";
       },
       MappingAction::kWrite, {},
       "IP\0Raw\0" "20001\0" "1\0"s + kNoCredentials + "2\0" "10.1.2.3\0\0\0"s},
      {"Direct with its own login",
       [](PortForm& f) {
         // Turning Authentication on sets the element after the port to "0". The stored prompts
         // are "Login:" and "Password:" though none were typed, so they come from the form as it
         // was when Authentication was turned on.
         OnDirectClicked(f);
         f[C::kPortNumber].text = "23";
         f[C::kServer].text = "host";
         OnAuthenticationClicked(f, true);
         f[C::kLogin].text = "bob";
         f[C::kPassword].text = "pw";
       },
       MappingAction::kWrite, {},
       "IP\0Telnet\0" "23\0" "0\0Login:\0Password:\0bob\0pw\0" "2\0host\0\0\0"s},
      {"wildcard: the expanded patterns, kind 3",
       [](PortForm& f) {
         // Each star is widened to its field's width with '?'. "AG*" becomes 8 characters (AG +
         // 6), "*" becomes 8, and "PORT*" becomes 14 (PORT + 10).
         OnIpClicked(f, true);
         OnTelnetClicked(f);
         f[C::kPortNumber].text = "23";
         OnWildcardClicked(f, true);
         f[C::kServer].text = "AG*";
         f[C::kGeneral].text = "*";
         f[C::kSpecific].text = "PORT*";
       },
       MappingAction::kWrite, {},
       "IP\0Telnet\0" "23\0" "1\0"s + kNoCredentials +
           "3\0AG??????\0????????\0PORT??????????\0\0\0"s},
      {"wildcard without wildcard characters: warned, stored",
       [](PortForm& f) {
         // Fields without '*' or '?' still go into the record unchanged, with
         // kNoWildcardCharactersText shown as a warning.
         OnIpxClicked(f, true);
         OnWildcardClicked(f, true);
         f[C::kServer].text = "AG1";
         f[C::kGeneral].text = "G";
         f[C::kSpecific].text = "S";
       },
       MappingAction::kWrite, {kNoWildcardCharactersText},
       "IPX\0QEN\0" "599\0" "1\0"s + kNoCredentials + "3\0AG1\0G\0S\0\0\0"s},
      {"no network, no wildcard: the port stays unmapped", [](PortForm&) {},
       MappingAction::kNothing, {}, ""},
  });
}

// The prompt "a-very-long-login-prompt" (24 characters) and the login "abcdefghijklmnopqrst" (20)
// are stored as their first 16 characters. The emptied password prompt and the untouched password
// are stored as eight '?'.
TEST(StoreMappingBytes, CredentialsAreCutToSixteenCharacters) {
  PortForm f = AddForm();
  OnIpClicked(f, true);
  OnAuthenticationClicked(f, true);
  OnEditPromptsClicked(f);
  f[C::kLoginPrompt].text = "a-very-long-login-prompt";
  f[C::kLogin].text = "abcdefghijklmnopqrst";
  f[C::kPasswordPrompt].text = "";
  const MappingPlan plan = Plan(f);
  ASSERT_EQ(plan.action, MappingAction::kWrite);
  EXPECT_EQ(Readable(RecordBytes(plan.record)),
            Readable("IP\0QEN\0" "599\0" "0\0a-very-long-logi\0????????\0abcdefghijklmnop\0"
                     "????????\0" "1\0\0\0\0\0\0"s));
}

// Each row stops at the first check that fails, so the rows together fix the order of the checks:
// login details, the Direct host, then the wildcard fields before the network.
TEST(StoreMappingChecks, MessagesInTheirOrder) {
  CheckRows({
      {"authentication with only a login name",
       [](PortForm& f) {
         OnIpClicked(f, true);
         OnAuthenticationClicked(f, true);
         f[C::kLoginPrompt].text = "";
         f[C::kPasswordPrompt].text = "";
         f[C::kLogin].text = "bob";
       },
       MappingAction::kRefuse, {kInvalidLoginDetailsText}, ""},
      {"authentication with login prompt and login name only",
       [](PortForm& f) {
         // A login prompt with a login name is enough. The missing password prompt and password
         // are stored as eight '?'.
         OnIpClicked(f, true);
         OnAuthenticationClicked(f, true);
         f[C::kPasswordPrompt].text = "";
         f[C::kLogin].text = "bob";
       },
       MappingAction::kWrite, {},
       "IP\0QEN\0" "599\0" "0\0Login:\0????????\0bob\0????????\0" "1\0\0\0\0\0\0"s},
      {"authentication checks come before the server",
       [](PortForm& f) {
         // This Direct form has no host either, but the login refusal is the only message, so the
         // login details are checked before the server.
         OnDirectClicked(f);
         OnAuthenticationClicked(f, true);
         f[C::kLoginPrompt].text = "";
         f[C::kPassword].text = "pw";
       },
       MappingAction::kRefuse, {kInvalidLoginDetailsText}, ""},
      {"Direct without a host", [](PortForm& f) {
         OnDirectClicked(f);
         f[C::kPortNumber].text = "23";
       },
       MappingAction::kRefuse, {kServerNameEmptyText}, ""},
      {"wildcard: server first", [](PortForm& f) {
         // The server is checked first, even though a network is set.
         OnIpClicked(f, true);
         OnWildcardClicked(f, true);
       },
       MappingAction::kRefuse, {kEmptyServerNameText}, ""},
      {"wildcard: then the general line", [](PortForm& f) {
         // No network is set here, yet the general line is reported, so the empty-field checks
         // come before the network check.
         OnWildcardClicked(f, true);
         f[C::kServer].text = "A*";
       },
       MappingAction::kRefuse, {kEmptyGeneralLineText}, ""},
      {"wildcard: then an empty specific line", [](PortForm& f) {
         OnWildcardClicked(f, true);
         f[C::kServer].text = "A*";
         f[C::kGeneral].text = "*";
       },
       MappingAction::kRefuse, {kEmptySpecificLineText}, ""},
      {"wildcard: then a network", [](PortForm& f) {
         OnWildcardClicked(f, true);
         f[C::kServer].text = "A*";
         f[C::kGeneral].text = "*";
         f[C::kSpecific].text = "*";
       },
       MappingAction::kRefuse, {kNoNetworkText}, ""},
      {"wildcard: a second star is refused, not stored", [](PortForm& f) {
         // A second star in one field is refused with kWildcardRefusedText instead of being
         // expanded.
         OnIpClicked(f, true);
         OnWildcardClicked(f, true);
         f[C::kServer].text = "A*";
         f[C::kGeneral].text = "*";
         f[C::kSpecific].text = "P*R*";
       },
       MappingAction::kRefuse, {kWildcardRefusedText}, ""},
      {"wildcard: text longer than the width is refused, not overflowed", [](PortForm& f) {
         // "SERVER123" is 9 characters before the star, one more than the server's width of 8, so
         // the field is refused instead of overflowing.
         OnIpClicked(f, true);
         OnWildcardClicked(f, true);
         f[C::kServer].text = "SERVER123*";
         f[C::kGeneral].text = "*";
         f[C::kSpecific].text = "*";
       },
       MappingAction::kRefuse, {kWildcardRefusedText}, ""},
  });
}

// The refusal moves focus to the general line and resets it to eight '?'. The server, checked
// before it, has already been widened: "A*" becomes "A" + 7 '?'.
TEST(StoreMappingChecks, RefusedWildcardFieldGetsTheFocusAndItsReset) {
  PortForm f = AddForm();
  OnIpClicked(f, true);
  OnWildcardClicked(f, true);
  f[C::kServer].text = "A*";
  f[C::kGeneral].text = "G*H*";
  f[C::kSpecific].text = "*";
  const MappingPlan plan = Plan(f);
  EXPECT_EQ(plan.focus, C::kGeneral);
  EXPECT_EQ(f[C::kServer].text, "A???????");  // checked and expanded before the refusal
  EXPECT_EQ(f[C::kGeneral].text, "????????");
}

// A list mapping's record: every row of the element table's right-hand column.
TEST(LineMappingBytes, NetworkAuthenticationKindAndTheSavedLogin) {
  // saved has three fields set, and none is left as built. The expected bytes show fields that
  // were never set as sixteen '?' (q16).
  common::LoginEntry saved;
  common::SetField(saved.login_prompt, "login:");
  common::SetField(saved.password_prompt, "Password:");
  common::SetField(saved.login_name, "bob");
  const common::LoginEntry none;
  // In each expected record, server, general and specific take the LineToMap's second, fourth and
  // third fields: {…, "agsrv", "Port1", "LINE1", …} is stored as agsrv, LINE1, Port1.
  const std::string q16 = "????????????????";
  struct Row {
    const char* name;
    LineToMap line;
    const char* protocol;
    const char* port;
    const common::LoginEntry* login;
    std::string bytes;
  } rows[] = {
      {"IP line that asks for a login, Telnet",
       {kLineNetworkIp, "agsrv", "Port1", "LINE1", "Enable"}, "Telnet", "20010", &saved,
       "IP\0Telnet\0" "20010\0" "0\0login:\0Password:\0bob\0"s + q16 +
           "\0" "0\0agsrv\0LINE1\0Port1\0\0\0"s},
      {"IP line without login, Raw, nothing saved",
       {kLineNetworkIp, "agsrv", "Port2", "LINE2", "Disable"}, "Raw", "0", &none,
       "IP\0Raw\0" "0\0" "1\0"s + q16 + "\0"s + q16 + "\0"s + q16 + "\0"s + q16 +
           "\0" "0\0agsrv\0LINE2\0Port2\0\0\0"s},
      {"DADI line (no authentication column): kind 1, QEN",
       {kLineNetworkIp, "dadi", "Port3", "LINE3", ""}, "QEN", "599", &saved,
       "IP\0QEN\0" "599\0" "1\0login:\0Password:\0bob\0"s + q16 + "\0" "1\0dadi\0LINE3\0Port3\0\0\0"s},
      {"IPX server's line",
       {kLineNetworkIpx, "ipxsrv", "Port4", "LINE4", "Disable"}, "QEN", "599", &none,
       "IPX\0QEN\0" "599\0" "1\0"s + q16 + "\0"s + q16 + "\0"s + q16 + "\0"s + q16 +
           "\0" "0\0ipxsrv\0LINE4\0Port4\0\0\0"s},
      {"both networks",
       {kLineNetworkAny, "s", "P", "G", ""}, "Telnet", "23", &none,
       "ANY\0Telnet\0" "23\0" "1\0"s + q16 + "\0"s + q16 + "\0"s + q16 + "\0"s + q16 +
           "\0" "1\0s\0G\0P\0\0\0"s},
  };
  // The saved login is written whatever the authentication column says (the DADI row has it after
  // "1"). The column only sets the "0"/"1" element after the port, and the element after the
  // credentials.
  for (const Row& row : rows) {
    EXPECT_EQ(Readable(RecordBytes(BuildLineMapping(row.port, row.protocol, row.line, *row.login))),
              Readable(row.bytes))
        << row.name;
  }
}

// The kind matters only for an IP line with an empty authentication column. Kind '2' starts on QEN
// with the port field off, while kind '0' starts on Telnet. An IPX line starts on QEN either way.
TEST(MapToPortStart, ProtocolOfferedForTheLine) {
  using Radio = MapProtocolStart::Radio;
  struct Row {
    const char* name;
    LineToMap line;
    char kind;
    bool qen_enabled;
    Radio selected;
    bool port_field;
  } rows[] = {
      {"DADI line", {kLineNetworkIp, "s", "P", "G", ""}, '2', true, Radio::kQen, false},
      {"line with an authentication state", {kLineNetworkIp, "s", "P", "G", "Disable"}, '2', false,
       Radio::kTelnet, true},
      {"kind 0", {kLineNetworkIp, "s", "P", "G", ""}, '0', false, Radio::kTelnet, true},
      {"IPX line is a QEN line", {kLineNetworkIpx, "s", "P", "G", "Disable"}, '0', true,
       Radio::kQen, false},
  };
  for (const Row& row : rows) {
    const MapProtocolStart start = MapToPortProtocolStart(row.line, row.kind);
    EXPECT_EQ(start.qen_enabled, row.qen_enabled) << row.name;
    EXPECT_EQ(start.selected, row.selected) << row.name;
    EXPECT_EQ(start.port_field_enabled, row.port_field) << row.name;
  }
}

// Opening Properties and saving without a change writes the record back byte for byte.
TEST(PropertiesRoundTrip, UnchangedSaveLosesNothing) {
  // Each record is parsed as the console reads it and loaded into Properties for COM5. It is then
  // planned without a change and must come back byte for byte with no message. IPX with Telnet is
  // kept, unlike add mode, where IPX forces QEN.
  const std::string q16 = "????????????????";
  struct Row {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"list mapping with a borrowed login, no own login",
       "IP\0Telnet\0" "20010\0" "1\0login:\0Password:\0bob\0"s + q16 +
           "\0" "0\0agsrv\0LINE1\0Port1\0\0\0"s},
      {"list mapping of an IPX line as Telnet keeps its protocol",
       "IPX\0Telnet\0" "23\0" "1\0"s + q16 + "\0"s + q16 + "\0"s + q16 + "\0"s + q16 +
           "\0" "0\0ipxsrv\0LINE4\0Port4\0\0\0"s},
      {"list mapping of an IPX line as QEN",
       "IPX\0QEN\0" "599\0" "1\0"s + q16 + "\0"s + q16 + "\0"s + q16 + "\0"s + q16 +
           "\0" "0\0ipxsrv\0LINE4\0Port4\0\0\0"s},
      {"own login with sixteen-character placeholders",
       "IP\0Raw\0" "4001\0" "0\0"s + q16 + "\0"s + q16 + "\0bob\0pw\0" "1\0s\0G\0P\0\0\0"s},
      {"port dialog record, QEN on both networks",
       "ANY\0QEN\0" "599\0" "1\0"s + kNoCredentials + "1\0s\0G\0P\0\0\0"s},
      {"Direct", "IP\0Raw\0" "20001\0" "1\0"s + kNoCredentials + "2\0" "10.1.2.3\0\0\0"s},
      {"Direct with own login", "IP\0Telnet\0" "23\0" "0\0Login:\0Password:\0bob\0pw\0" "2\0h\0\0\0"s},
      {"wildcard",
       "IP\0Telnet\0" "23\0" "1\0"s + kNoCredentials + "3\0AG??????\0????????\0PORT??????????\0\0\0"s},
  };
  for (const Row& row : rows) {
    const common::MappingRecord loaded = RecordOf(row.bytes);
    PortForm f = PropertiesForm(&loaded);
    const MappingPlan plan = Plan(f);
    // The first message, if any, is printed to show why the record was not written.
    ASSERT_EQ(plan.action, MappingAction::kWrite)
        << row.name << ": " << (plan.messages.empty() ? "" : plan.messages[0].text);
    EXPECT_TRUE(plan.messages.empty()) << row.name;
    EXPECT_EQ(Readable(RecordBytes(plan.record)), Readable(row.bytes)) << row.name;
  }
}

// Turning Authentication on and off again replaces the borrowed login with kNoCredentials, while
// the protocol, port and line elements stay as loaded.
TEST(PropertiesRoundTrip, CheckingAuthenticationReplacesTheBorrowedLogin) {
  const auto loaded = RecordOf("IP\0Telnet\0" "23\0" "1\0login:\0Password:\0bob\0pw\0"
                               "0\0agsrv\0L\0P\0\0\0"s);
  PortForm f = PropertiesForm(&loaded);
  OnAuthenticationClicked(f, true);
  OnAuthenticationClicked(f, false);
  const MappingPlan plan = Plan(f);
  EXPECT_EQ(Readable(RecordBytes(plan.record)),
            Readable("IP\0Telnet\0" "23\0" "1\0"s + kNoCredentials + "0\0agsrv\0L\0P\0\0\0"s));
}

// Unchecking the only network of a mapped port is refused with focus on kIp instead of dropping
// the mapping. A port loaded with no record plans kNothing.
TEST(PropertiesRoundTrip, NoNetworkForAMappedPortIsRefusedNotKept) {
  const auto loaded = RecordOf("IP\0Telnet\0" "23\0" "1\0"s + kNoCredentials + "0\0s\0L\0P\0\0\0"s);
  PortForm f = PropertiesForm(&loaded);
  OnIpClicked(f, false);
  const MappingPlan plan = Plan(f);
  EXPECT_EQ(plan.action, MappingAction::kRefuse);
  ASSERT_EQ(plan.messages.size(), 1u);
  EXPECT_EQ(plan.messages[0].text, kNoNetworkText);
  EXPECT_EQ(plan.focus, C::kIp);

  // A port that had no mapping stays without one.
  PortForm unmapped = PropertiesForm(nullptr);
  EXPECT_EQ(Plan(unmapped).action, MappingAction::kNothing);
}

}  // namespace
}  // namespace orvi::console
