// The Add IP Server dialog and Delete IP Server, against the scripted network library and a
// fresh store.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "common/ip_server_list.h"
#include "console/servers/add_ip_server_dialog.h"
#include "console/servers/address_edit.h"
#include "console/servers/server_commands.h"
#include "tests/common/bytes.h"
#include "tests/console_servers/server_dialog_fixture.h"

namespace orvi::console {
namespace {

using common::testing::operator""_b;

// Drives the Add IP Server dialog as a user would, with keystrokes into the four-field address
// control and the name edit and then the Add button. Each outcome is checked in three places: the
// dialog's status line and warning icon, the recording fakes from the fixture (norvane for network
// calls, beeper, boxes), and the IP server list key in the store. Each test sets the fake's
// address-to-name answers and the queued box answers before clicking, because the dialog consults
// them during the click. The last test covers RunDeleteIpServer, which asks through the box fake
// before removing an entry.
class AddIpServer : public testing::ServerDialogTest {
 protected:
  // Keys go where the focus is, as a user's would.
  static void TypeAddress(AddIpServerDialog& d, const char* dotted) {
    // The dialog must be the active window so that setFocus takes effect and focusWidget() returns
    // the field rather than nothing.
    QApplication::setActiveWindow(&d);
    d.address()->field(0)->setFocus();
    for (const char* c = dotted; *c != '\0'; ++c) {
      // Each key goes to whichever widget has focus at that moment. The control's own moves
      // between fields (on a dot, a full field or a refused digit) therefore decide where later
      // digits land, which typing into field(0) alone would not test.
      QTest::keyClick(QApplication::focusWidget(), *c);
    }
  }
  // Returns the raw bytes stored under `name` in the IP server list key; tests compare it with
  // "<absent>" when no such value exists.
  std::string Entry(const char* name) { return Get(common::kIpServerListKeyPath, name); }
  static constexpr uint32_t k10_1_2_3 = 0x0A010203;
};

// Add depends on the name alone: the address is still empty when two typed characters enable it.
// The radio button checked by default is the choice that later tests store as DADI.
TEST_F(AddIpServer, AddIsEnabledExactlyWhileTheNameIsNotEmpty) {
  AddIpServerDialog d(services);
  d.show();
  EXPECT_FALSE(d.add_button()->isEnabled());
  QTest::keyClicks(d.name_edit(), "ag");
  EXPECT_TRUE(d.add_button()->isEnabled());
  QTest::keyClick(d.name_edit(), Qt::Key_Backspace);
  QTest::keyClick(d.name_edit(), Qt::Key_Backspace);
  EXPECT_FALSE(d.add_button()->isEnabled());
  EXPECT_TRUE(d.ras_button()->isChecked());
  EXPECT_TRUE(d.status()->text().isEmpty());
}

TEST_F(AddIpServer, AddressControlTypesLikeFourFields) {
  AddIpServerDialog d(services);
  d.show();
  TypeAddress(d, "10.1.2.3");
  EXPECT_EQ(AddressValue(d.address()->Fields()), k10_1_2_3);
  AddIpServerDialog high(services);
  high.show();
  // Trace: "22" fills field 0, and the '4' (224 > 223) is dropped with focus staying put. The dot
  // moves to field 1, "25" is typed, and the '6' (256 > 255) is dropped, which gives "22" and
  // "25".
  TypeAddress(high, "224.256");  // the first field stops at 223, the others at 255
  EXPECT_EQ(high.address()->field(0)->text(), "22");
  EXPECT_EQ(high.address()->field(1)->text(), "25");
  AddIpServerDialog three(services);
  three.show();
  TypeAddress(three, "1921681.20");  // a third digit moves on, as does a dot
  // Trace: "192" fills field 0 and focus moves on, "168" fills field 1, "1" goes to field 2, the
  // dot moves to field 3, and "20" lands there.
  EXPECT_EQ(AddressValue(three.address()->Fields()), 0xC0A80114u) << "192.168.1.20";
}

TEST_F(AddIpServer, RefusedAddressesChangeNothing) {
  // The list combines addresses refused by the address rules (loopback and the upper bounds of the
  // accepted ranges) with "10.1.2.", whose last field stays empty.
  for (const char* address : {"127.0.0.1", "126.1.1.1", "191.255.0.0", "192.0.1.0",
                              "223.255.255.0", "10.1.2."}) {
    SCOPED_TRACE(address);
    // The beeper and the store persist across rows, so tones are cleared per row while the store
    // is expected to stay empty throughout.
    beeper.tones.clear();
    AddIpServerDialog d(services);
    d.show();
    TypeAddress(d, address);
    QTest::keyClicks(d.name_edit(), "ag1");
    // A refused address is rejected before any network lookup: norvane.calls stays empty, no value
    // is written, and the dialog stays open.
    d.add_button()->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.status()->text(), "Invalid Host IP Address");
    EXPECT_TRUE(d.warning_icon()->isVisible());
    // Focus may land on the first field or on any child widget of the address control, so either
    // one passes.
    EXPECT_TRUE(d.address()->field(0)->hasFocus() || d.address()->isAncestorOf(QApplication::focusWidget()));
    EXPECT_EQ(beeper.tones, (std::vector<orvi::testing::RecordingBeeper::Tone>{{800, 50}}));
    EXPECT_TRUE(norvane.calls.empty());
    EXPECT_TRUE(ValueNames(common::kIpServerListKeyPath).empty());
    // Editing clears the refusal.
    QTest::keyClick(d.address()->field(3), '9');
    EXPECT_TRUE(d.status()->text().isEmpty());
    EXPECT_FALSE(d.warning_icon()->isVisible());
  }
  // No message box appears for a refused address; the status text and the single tone are the only
  // feedback.
  EXPECT_TRUE(boxes.shown.empty());
}

// When the fake's name for the address equals the typed name exactly, the entry is stored with no
// question asked. The lookup by dotted address is then the only recorded call.
TEST_F(AddIpServer, ServerAnsweringItsNameIsStoredWithoutAQuestion) {
  norvane.address_names[k10_1_2_3] = "ag1";
  AddIpServerDialog d(services);
  d.show();
  TypeAddress(d, "10.1.2.3");
  QTest::keyClicks(d.name_edit(), "ag1");
  d.add_button()->click();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_EQ(norvane.calls, std::vector<std::string>{"ResolveAddress 10.1.2.3"});
  // `type` receives the stored value's type, so the test also proves the entry is written as a
  // multi-string of address, protocol and padding.
  reg::Dword type = 0;
  EXPECT_EQ(Get(common::kIpServerListKeyPath, "ag1", &type),
            "10.1.2.3\0DADI\0\0\0\0\0\0\0\0\0\0\0\0\0"_b)
      << "address, protocol, zeros: protocol length + 22 bytes";
  EXPECT_EQ(type, reg::REG_MULTI_SZ);
}

// A server naming itself differently (here only in letter case, so the comparison is
// case-sensitive) or not answering at all triggers a Yes/No question. No keeps the dialog open
// with a status, and Yes stores the entry and closes it.
TEST_F(AddIpServer, OtherNameOrNoAnswerAsksFirst) {
  struct Row {
    const char* name;
    const char* answer;  // nullptr: the server does not answer
    console::MessageAnswer reply;
    bool stored;
  };
  const Row rows[] = {
      {"other letter case, No", "AG1", MessageAnswer::kNo, false},
      {"other letter case, Yes", "AG1", MessageAnswer::kYes, true},
      {"no answer, No", nullptr, MessageAnswer::kNo, false},
      {"no answer, Yes", nullptr, MessageAnswer::kYes, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Rows share the store, so the entry a Yes row wrote is removed before the next row runs.
    common::DeleteIpServerEntry("ag1");
    norvane.address_names.clear();
    if (r.answer != nullptr) norvane.address_names[k10_1_2_3] = r.answer;
    boxes.shown.clear();
    // One answer is queued per row; the box fake returns it for the single question asserted
    // below.
    boxes.answers = {r.reply};
    AddIpServerDialog d(services);
    d.show();
    TypeAddress(d, "10.1.2.3");
    QTest::keyClicks(d.name_edit(), "ag1");
    // Choosing the other radio button makes the stored protocol VORI, as the Yes rows check.
    d.vori_button()->setChecked(true);
    d.add_button()->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Server not found.\n Do you still want to continue ?");
    EXPECT_EQ(boxes.shown[0].buttons, MessageButtons::kYesNo);
    EXPECT_EQ(boxes.shown[0].icon, MessageIcon::kInformation);
    EXPECT_EQ(d.isVisible(), !r.stored);
    if (r.stored) {
      EXPECT_EQ(Entry("ag1"), "10.1.2.3\0VORI\0\0\0\0\0\0\0\0\0\0\0\0\0"_b);
    } else {
      EXPECT_EQ(Entry("ag1"), "<absent>");
      EXPECT_EQ(d.status()->text(), "No response from Server");
      EXPECT_TRUE(d.warning_icon()->isVisible());
    }
  }
}

// Adding under an existing name overwrites that value instead of adding a second one. The key ends
// with one value holding the new address and the default protocol.
TEST_F(AddIpServer, SameNameReplacesTheEntry) {
  ASSERT_EQ(common::WriteIpServerEntry("ag1", "10.9.9.9", "VORI"), reg::ERROR_SUCCESS);
  norvane.address_names[k10_1_2_3] = "ag1";
  AddIpServerDialog d(services);
  d.show();
  TypeAddress(d, "10.1.2.3");
  QTest::keyClicks(d.name_edit(), "ag1");
  d.add_button()->click();
  EXPECT_EQ(Entry("ag1"), "10.1.2.3\0DADI\0\0\0\0\0\0\0\0\0\0\0\0\0"_b);
  EXPECT_EQ(ValueNames(common::kIpServerListKeyPath).size(), 1u);
}

// Wildcards are filtered while typing and the edit caps the name at 24 characters. The reserved
// name, in any letter case, is refused on Add.
TEST_F(AddIpServer, NameIsLimitedAndRefusesWildcardsAndTheDefaultLoginsName) {
  AddIpServerDialog d(services);
  d.show();
  QTest::keyClicks(d.name_edit(), "a?b*c");
  EXPECT_EQ(d.name_edit()->text(), "abc") << "wildcards cannot be typed";
  d.name_edit()->clear();
  QTest::keyClicks(d.name_edit(), std::string(30, 'n').c_str());
  EXPECT_EQ(d.name_edit()->text().size(), 24);

  for (const char* name : {"Defaults", "DEFAULTS", "defaults"}) {
    SCOPED_TRACE(name);
    beeper.tones.clear();
    // Even a server answering with that name does not let it through. norvane.calls is still empty
    // after the loop, so the name check runs before the lookup.
    norvane.address_names[k10_1_2_3] = name;  // even a server that says so
    AddIpServerDialog named(services);
    named.show();
    TypeAddress(named, "10.1.2.3");
    QTest::keyClicks(named.name_edit(), name);
    named.add_button()->click();
    EXPECT_TRUE(named.isVisible());
    EXPECT_EQ(named.status()->text(), "Invalid Server Name");
    EXPECT_TRUE(named.warning_icon()->isVisible());
    EXPECT_TRUE(named.name_edit()->hasFocus());
    EXPECT_EQ(beeper.tones, (std::vector<orvi::testing::RecordingBeeper::Tone>{{800, 50}}));
  }
  EXPECT_TRUE(ValueNames(common::kIpServerListKeyPath).empty());
  EXPECT_TRUE(norvane.calls.empty());
  // The store's write function refuses the same kinds of names by itself, independent of the
  // dialog.
  EXPECT_EQ(common::WriteIpServerEntry("DeFaUlTs", "10.1.2.3", "DADI"),
            reg::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(common::WriteIpServerEntry("ag*", "10.1.2.3", "DADI"), reg::ERROR_INVALID_PARAMETER);
}

// Deleting the list key makes the write fail. Unlike the refusals above, which keep the dialog
// open, this shows an error box and the dialog closes anyway.
TEST_F(AddIpServer, StoreFailureIsReportedAndTheDialogCloses) {
  DeleteTree(common::kIpServerListKeyPath);
  norvane.address_names[k10_1_2_3] = "ag1";
  AddIpServerDialog d(services);
  d.show();
  TypeAddress(d, "10.1.2.3");
  QTest::keyClicks(d.name_edit(), "ag1");
  d.add_button()->click();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Could not Add Server\nReason :Registry Error");
  EXPECT_EQ(boxes.shown[0].icon, MessageIcon::kError);
  EXPECT_FALSE(d.isVisible());
}

// RunDeleteIpServer returns true only when the user confirms: with No the entry stays, with Yes it
// is removed. Both calls show the same question, which is checked on the second.
TEST_F(AddIpServer, DeleteAsksThenRemovesTheEntry) {
  ASSERT_EQ(common::WriteIpServerEntry("ag1", "10.1.2.3", "DADI"), reg::ERROR_SUCCESS);
  boxes.answers = {MessageAnswer::kNo};
  EXPECT_FALSE(RunDeleteIpServer(services, nullptr, "ag1"));
  EXPECT_NE(Entry("ag1"), "<absent>");
  boxes.answers = {MessageAnswer::kYes};
  EXPECT_TRUE(RunDeleteIpServer(services, nullptr, "ag1"));
  EXPECT_EQ(Entry("ag1"), "<absent>");
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[1].text, "Do you really want to delete this server from the list ?");
  EXPECT_EQ(boxes.shown[1].icon, MessageIcon::kQuestion);
  // A discovered server has no entry: nothing to delete, still a search.
  EXPECT_TRUE(RunDeleteIpServer(services, nullptr, "discovered"));
}

}  // namespace
}  // namespace orvi::console
