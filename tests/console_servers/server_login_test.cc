// The Server Login dialog and the login attempt behind it, against the scripted network library
// and a fresh store.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "common/ip_server_list.h"
#include "common/login_store.h"
#include "console/servers/login_fields_panel.h"
#include "console/servers/server_commands.h"
#include "console/servers/server_login_dialog.h"
#include "tests/common/bytes.h"
#include "tests/console_servers/server_dialog_fixture.h"

namespace orvi::console {
namespace {

using common::testing::operator""_b;
using orvi::testing::AddressOf;

// Each test gets a fresh store and a fake network library with nothing scripted. The helpers set
// the fake's line-list answer for a server, fill the name and password fields, and read the status
// label and the icons by their object names.
class ServerLogin : public testing::ServerDialogTest {
 protected:
  // Assigning by key replaces any earlier answer for the same name, so a loop can call this again
  // for a server. The first brace group is left empty and only the protocol text and login_needed
  // vary.
  void ServeDadi(const std::string& name, int login_needed = 0) {
    norvane.server_lines[name] = {{}, "DADI", login_needed};
  }
  // Sets the edit texts directly, with no key events, so no typing signals are involved. The C
  // strings are read as Latin-1.
  static void Type(ServerLoginDialog& d, const char* login_name, const char* password) {
    d.fields()->login_name_edit()->setText(QString::fromLatin1(login_name));
    d.fields()->password_edit()->setText(QString::fromLatin1(password));
  }
  // findChild is given the object name, so these helpers need the dialog to have children named
  // "status", "login failed" and "login succeeded".
  QString Status(ServerLoginDialog& d) { return d.findChild<QLabel*>("status")->text(); }
  // isVisibleTo(&d) asks whether the icon would show as part of the dialog. Because of that it
  // gives the same answer for a dialog that has closed after accept().
  bool Shown(ServerLoginDialog& d, const char* icon) {
    return d.findChild<QLabel*>(icon)->isVisibleTo(&d);
  }
};

// A stored entry fills all four fields. A new server gets the preset "Login:" and "Password:"
// prompts and empty values. The network kind alone sets the protocol label, "IP" or "IPX".
TEST_F(ServerLogin, OpensWithTheStoredEntryOrThePresetPrompts) {
  // The fields go in the order the asserts read them back: login prompt, password prompt, login
  // name, password.
  ASSERT_EQ(common::WriteServerLogin("stored", {"User:", "", "joe", ""}), reg::ERROR_SUCCESS);
  ServerLoginDialog with(services, "stored", NetworkKind::kIp);
  EXPECT_EQ(with.fields()->LoginPrompt(), "User:");
  EXPECT_EQ(with.fields()->PasswordPrompt(), "") << "\"????????\" is shown empty";
  EXPECT_EQ(with.fields()->LoginName(), "joe");
  EXPECT_EQ(with.fields()->Password(), "");
  EXPECT_EQ(with.findChild<QLabel*>("protocol")->text(), "IP");
  // Before any attempt the status label is hidden.
  EXPECT_FALSE(with.findChild<QLabel*>("status")->isVisibleTo(&with));

  ServerLoginDialog without(services, "new", NetworkKind::kIpx);
  EXPECT_EQ(without.fields()->LoginPrompt(), "Login:");
  EXPECT_EQ(without.fields()->PasswordPrompt(), "Password:");
  EXPECT_EQ(without.fields()->LoginName(), "");
  EXPECT_EQ(without.findChild<QLabel*>("protocol")->text(), "IPX");

  // The prompts unlock only with their button.
  EXPECT_FALSE(without.fields()->login_prompt_edit()->isEnabled());
  EXPECT_FALSE(without.fields()->password_prompt_edit()->isEnabled());
  // click() delivers the button's signal before it returns, so the edits can be checked right
  // after it.
  without.fields()->edit_prompts_button()->click();
  EXPECT_TRUE(without.fields()->login_prompt_edit()->isEnabled());
  EXPECT_TRUE(without.fields()->password_prompt_edit()->isEnabled());
}

// An empty login prompt beside a password prompt is refused before anything reaches the network.
// One box shows, the dialog stays open and the fake records no call.
TEST_F(ServerLogin, RefusedCombinationStaysOpenAndCallsNothing) {
  ServerLoginDialog d(services, "ag1", NetworkKind::kIp);
  // The dialog is shown first so that the visibility check afterwards can tell "stayed open" from
  // "closed".
  d.show();
  d.fields()->SetPrompts("", "Password:");  // a password prompt with nothing else
  d.accept();
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Invalid Entry, Please Re-enter"});
  EXPECT_TRUE(d.isVisible());
  EXPECT_TRUE(norvane.calls.empty());
  EXPECT_EQ(d.fields()->PasswordPrompt(), "Password:") << "the fields stay as typed";
}

// Each row scripts one login answer and gives the status text, icon, state and tone that must
// follow. Example: 16 gives "Login Successful", the succeeded icon, kLoggedIn and the single tone
// {3000, 0}.
TEST_F(ServerLogin, ResultTableDecidesStateIconAndStore) {
  struct Row {
    const char* name;
    int result;
    const char* status;
    const char* icon;  // nullptr: neither icon
    LoginState state;
    int beep_hz;
  };
  // The row with 3 is not one of the listed codes. It leaves the state kUndecided, shows neither
  // icon, keeps the attempt text with the server name and beeps at 800.
  const Row rows[] = {
      {"communications error", -1, "Communications Error", "login failed", LoginState::kFailed, 800},
      {"invalid user", 14, "Invalid UserName", "login failed", LoginState::kFailed, 800},
      {"invalid password", 15, "Invalid Password", "login failed", LoginState::kFailed, 800},
      {"accepted", 16, "Login Successful", "login succeeded", LoginState::kLoggedIn, 3000},
      {"accepted, marked", 17, "Login Successful", "login succeeded", LoginState::kLoggedIn, 3000},
      {"outside the table", 3, "Attempting to Logon :ag1", nullptr, LoginState::kUndecided, 800},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The stored login and the recorded tones are reset for each row, so a success in an earlier
    // row cannot pass the store check of a later one.
    common::DeleteServerLogin("ag1");
    beeper.tones.clear();
    ServeDadi("ag1");
    // The list holds one answer, the answer to this row's only login call.
    norvane.login_results = {r.result};
    ServerLoginDialog d(services, "ag1", NetworkKind::kIp);
    d.show();
    Type(d, "joe", "secret");
    d.accept();
    // Failed attempts close with Accepted too, so only login_state tells the outcomes apart.
    EXPECT_FALSE(d.isVisible()) << "the dialog ends after every attempt";
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.login_state(), r.state);
    EXPECT_FALSE(d.no_login_needed());
    EXPECT_EQ(Status(d).toStdString(), r.status);
    // A nullptr icon makes both comparisons expect a hidden label.
    EXPECT_EQ(Shown(d, "login failed"), r.icon != nullptr && std::string(r.icon) == "login failed");
    EXPECT_EQ(Shown(d, "login succeeded"),
              r.icon != nullptr && std::string(r.icon) == "login succeeded");
    EXPECT_EQ(beeper.tones, (std::vector<orvi::testing::RecordingBeeper::Tone>{{r.beep_hz, 0}}));
    // Any answer other than "<absent>" counts as a stored entry.
    const bool stored = Get(common::kDefaultsKeyPath, "ag1") != "<absent>";
    // Only a logged-in result writes the server's entry, so failures and kUndecided leave the
    // store as it was.
    EXPECT_EQ(stored, r.state == LoginState::kLoggedIn);
  }
}

// Both prompts are cleared before typing. The stored value is then compared byte for byte with a
// literal built by the _b suffix, and no message box may appear.
TEST_F(ServerLogin, SuccessStoresWhatWasTypedWithEmptyFieldsUnset) {
  ServeDadi("ag1");
  ServerLoginDialog d(services, "ag1", NetworkKind::kIp);
  d.fields()->SetPrompts("", "");
  Type(d, "joe", "secret");
  d.accept();
  // ASSERT stops the test here, so the byte comparison only runs after a real login.
  ASSERT_EQ(d.login_state(), LoginState::kLoggedIn);
  EXPECT_EQ(Get(common::kDefaultsKeyPath, "ag1"), "????????\0????????\0joe\0secret\0\0\0"_b);
  EXPECT_TRUE(boxes.shown.empty());
}

// Only "far" has an IP entry, so its calls carry 10.1.2.3. "near" has none and is asked at
// 0.0.0.0. The IPX calls take no address. Each server is asked for its lines before it is logged
// in.
TEST_F(ServerLogin, AsksTheConfiguredAddressAndTheIpxCall) {
  ASSERT_EQ(common::WriteIpServerEntry("far", "10.1.2.3", "DADI"), reg::ERROR_SUCCESS);
  ServeDadi("far");
  ServeDadi("near");
  ServeDadi("nw1");
  // The order of this list sets the order of the expected calls.
  for (const auto& [name, kind] : {std::pair{"far", NetworkKind::kIp},
                                   std::pair{"near", NetworkKind::kIp},
                                   std::pair{"nw1", NetworkKind::kIpx}}) {
    ServerLoginDialog d(services, name, kind);
    Type(d, "joe", "pw");
    d.accept();
    EXPECT_EQ(d.login_state(), LoginState::kLoggedIn) << name;
  }
  EXPECT_EQ(norvane.calls, (std::vector<std::string>{
                               "ListIpServerLines 10.1.2.3 far",
                               "LoginIpServer 10.1.2.3 far joe pw",
                               "ListIpServerLines 0.0.0.0 near",
                               "LoginIpServer 0.0.0.0 near joe pw",
                               "ListIpxServerLines nw1",
                               "LoginIpxServer nw1 joe pw",
                           }));
}

// Nothing is typed and no login call may be made. A VORI line list that asks a login (1) is enough
// to count as logged in, and so is a VORI server entry. When the server does not answer, only a
// VORI entry still gives kLoggedIn.
TEST_F(ServerLogin, ServersThatAskNoLogin) {
  struct Row {
    const char* name;
    std::string protocol;  // line list's protocol text; "none": the server does not answer
    int login_needed;
    const char* entry_protocol;  // nullptr: no IP server entry
    LoginState state;
    bool no_login_needed;
  };
  const Row rows[] = {
      {"vori, lines ask a login", "VORI", 1, nullptr, LoginState::kLoggedIn, true},
      {"vori, lines ask none", "VORI", 0, nullptr, LoginState::kFailed, false},
      {"vori by its entry", "VORI", 0, "VORI", LoginState::kLoggedIn, true},
      {"no answer, vori entry", "none", 0, "VORI", LoginState::kLoggedIn, true},
      {"no answer, dadi entry", "none", 0, "DADI", LoginState::kFailed, false},
      {"no answer, no entry", "none", 0, nullptr, LoginState::kFailed, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row starts from an empty fake and no store entries for "v1", so nothing from an earlier
    // row decides this one.
    norvane.server_lines.clear();
    norvane.calls.clear();
    common::DeleteIpServerEntry("v1");
    common::DeleteServerLogin("v1");
    // "none" leaves no line-list answer for "v1".
    if (r.protocol != "none") norvane.server_lines["v1"] = {{}, r.protocol, r.login_needed};
    if (r.entry_protocol != nullptr) {
      ASSERT_EQ(common::WriteIpServerEntry("v1", "10.0.0.9", r.entry_protocol), reg::ERROR_SUCCESS);
    }
    ServerLoginDialog d(services, "v1", NetworkKind::kIp);
    d.accept();
    EXPECT_EQ(d.login_state(), r.state);
    EXPECT_EQ(d.no_login_needed(), r.no_login_needed);
    // The single expected call is the line list, which is recorded even when the fake has no
    // answer for "v1".
    EXPECT_EQ(norvane.calls.size(), 1u) << "no login call";
    // Rows that end logged in store an entry for "v1" even though no login call was made.
    EXPECT_EQ(Get(common::kDefaultsKeyPath, "v1") != "<absent>", r.state == LoginState::kLoggedIn);
  }
}

// The whole key the login is written to is deleted. The login still counts as done, and the failed
// save is reported in one box that gives the reason.
TEST_F(ServerLogin, ALoginThatCannotBeStoredSaysSo) {
  ServeDadi("ag1");
  DeleteTree(common::kDefaultsKeyPath);
  ServerLoginDialog d(services, "ag1", NetworkKind::kIp);
  Type(d, "joe", "pw");
  d.accept();
  EXPECT_EQ(d.login_state(), LoginState::kLoggedIn) << "the login itself happened";
  EXPECT_EQ(boxes.Texts(),
            std::vector<std::string>{"Could not Save Login Details\nReason :Registry Error"});
}

// "Defaults" is refused as a server name for storing a login, whatever its letter case. The login
// itself still succeeds, one box names "Defaults", and the default login value and the key's
// single value name stay unchanged.
TEST_F(ServerLogin, NoServerLoginIsStoredUnderTheDefaultLoginsName) {
  ASSERT_EQ(common::WriteDefaultLogin({"", "", "guest", "guestpw"}), reg::ERROR_SUCCESS);
  // Taken before the loop so that every spelling is checked against the untouched default login.
  const std::string before = Get(common::kDefaultsKeyPath, "Defaults");
  for (const char* name : {"Defaults", "defaults", "DEFAULTS"}) {
    SCOPED_TRACE(name);
    boxes.shown.clear();
    ServeDadi(name);
    ServerLoginDialog d(services, name, NetworkKind::kIp);
    Type(d, "joe", "pw");
    d.accept();
    EXPECT_EQ(d.login_state(), LoginState::kLoggedIn);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text.find("Defaults"), std::string::npos);
    EXPECT_EQ(Get(common::kDefaultsKeyPath, "Defaults"), before);
    EXPECT_EQ(ValueNames(common::kDefaultsKeyPath), std::vector<std::string>{"Defaults"});
  }
  // The store itself refuses it too, whoever asks.
  EXPECT_EQ(common::WriteServerLogin("dEfAuLtS", {"", "", "x", "y"}), reg::ERROR_INVALID_PARAMETER);
}

// RunServerLogin shows the dialog modally and returns only after it closes. The timer accepts the
// active modal dialog from inside that loop.
TEST_F(ServerLogin, CommandReturnsTheOutcome) {
  // The command runs the dialog modally; close it from inside with a login.
  ServeDadi("ag1");
  // 15 is the answer the result table pairs with "Invalid Password" and kFailed.
  norvane.login_results = {15};
  // A 0 ms single shot runs only once an event loop turns. The first loop here is the modal one,
  // so by then the dialog is the active modal widget.
  QTimer::singleShot(0, [] {
    auto* d = qobject_cast<ServerLoginDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    d->accept();
  });
  const ServerLoginOutcome outcome =
      RunServerLogin(services, nullptr, "ag1", NetworkKind::kIp);
  EXPECT_EQ(outcome.state, LoginState::kFailed);
  EXPECT_FALSE(outcome.no_login_needed);
}

}  // namespace
}  // namespace orvi::console
