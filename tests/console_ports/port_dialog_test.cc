// The port dialog in a window (offscreen): clicks and typing reach the store through the add
// sequence, messages go through the scripted boxes, "Close" asks about the restart.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "common/port_keys.h"
#include "console/ports/add_sequence.h"
#include "console/ports/port_dialog.h"
#include "console/ports/store_mapping.h"
#include "console/ports/wildcard.h"
#include "tests/support/store_root_test.h"
#include "tests/console_ports/form_helpers.h"
#include "tests/support/console_fakes.h"

namespace orvi::console {
namespace {

using namespace std::string_literals;
using orvi::testing::PortKeyPath;
using C = PortControl;

// PortDialogTest builds on StoreRootTest, which supplies the store helpers (Get, SetRaw,
// KeyExists). The fakes_ member records every message box the dialog shows and every driver
// restart, and feeds the boxes scripted answers.
class PortDialogTest : public orvi::testing::StoreRootTest {
 protected:
  // Control(c) returns the widget for a PortControl; each helper static_casts it to the Qt type
  // the test drives for that control.
  static QAbstractButton* Button(PortDialog& d, C c) {
    return static_cast<QAbstractButton*>(d.Control(c));
  }
  static QLineEdit* Edit(PortDialog& d, C c) { return static_cast<QLineEdit*>(d.Control(c)); }
  static QComboBox* Combo(PortDialog& d) { return static_cast<QComboBox*>(d.Control(C::kComList)); }
  // Type clears the field first so the text replaces what was there rather than appending. It then
  // sends real key clicks, so the edit's per-keystroke rules run as they would for a user.
  static void Type(PortDialog& d, C c, const char* text) {
    Edit(d, c)->clear();
    QTest::keyClicks(Edit(d, c), text);
  }
  // setCurrentIndex alone does not emit activated, so Choose emits it by hand to reach the
  // dialog's handler. A port missing from the list fails through ASSERT_GE, which returns from
  // Choose only and lets the test body carry on.
  static void Choose(PortDialog& d, const char* port) {
    const int index = Combo(d)->findText(port);
    ASSERT_GE(index, 0) << port;
    Combo(d)->setCurrentIndex(index);
    emit Combo(d)->activated(index);
  }

  // fakes_ serves the tests that need one dialog. The restart table makes fresh fakes for each row
  // so answers and counters do not carry over.
  orvi::testing::FakeConsoleServices fakes_;
};

// The second constructor argument false is the plain add mode. A successful add keeps the dialog
// open, swaps Done for Close, drops the added name from the list and resets the fields for the
// next port.
TEST_F(PortDialogTest, AddingAPortKeepsTheDialogForTheNextWithCloseInPlaceOfDone) {
  PortDialog d(fakes_.services, false);
  d.Initialise();
  EXPECT_EQ(d.windowTitle(), "Add New Port");
  // In a fresh store nothing is taken, so the list holds all 64 names, COM1 to COM64.
  EXPECT_EQ(Combo(d)->count(), 64);
  Choose(d, "COM7");
  Type(d, C::kConnectTime, "30");
  Button(d, C::kIp)->click();
  Button(d, C::kTelnet)->click();
  Type(d, C::kPortNumber, "20010");
  Button(d, C::kAdd)->click();

  // No message box at all means the add passed every check.
  EXPECT_TRUE(fakes_.boxes.shown.empty());
  EXPECT_EQ(Get(PortKeyPath("ORVI7"), "DosDevices"), "COM7\0"s);
  // ConnectTime is stored as four little-endian bytes, so the typed 30 appears as 0x1e followed by
  // three zero bytes.
  EXPECT_EQ(Get(PortKeyPath("ORVI7"), "ConnectTime"), "\x1e\0\0\0"s);
  // Readable is applied to both sides so that a mismatch in the NUL-separated record prints
  // legibly. The expected record is IP, Telnet and 20010, then a flag, four placeholder credential
  // fields, the map kind and empty line fields.
  EXPECT_EQ(testing::Readable(Get(common::kProductKeyPath, "COM7")),
            testing::Readable("IP\0Telnet\0" "20010\0" "1\0????????\0????????\0????????\0????????\0"
                              "1\0\0\0\0\0\0"s));
  EXPECT_EQ(d.LastAddedPort(), "COM7");
  EXPECT_TRUE(Button(d, C::kDone)->isHidden());
  EXPECT_FALSE(Button(d, C::kClose)->isHidden());
  // 63 is the 64 names less COM7.
  EXPECT_EQ(Combo(d)->count(), 63);
  EXPECT_EQ(Combo(d)->findText("COM7"), -1);
  EXPECT_FALSE(Button(d, C::kIp)->isChecked());  // the fields start afresh
  EXPECT_EQ(Edit(d, C::kPortNumber)->text(), "");
}

// Each row answers the restart question differently. Yes restarts once, and when the restart
// returns -1 a failure box follows the question. No skips the restart and shows a reminder
// instead. Every row still ends Accepted.
TEST_F(PortDialogTest, CloseAsksAboutTheRestartAndYesReloadsTheDriver) {
  struct Row {
    const char* name;
    MessageAnswer answer;
    int restart_result;
    std::vector<std::string> texts;
    int restarts;
  } rows[] = {
      {"yes", MessageAnswer::kYes, 0, {kRestartQuestionText}, 1},
      {"yes, the reload fails", MessageAnswer::kYes, -1, {kRestartQuestionText, kRestartFailedText},
       1},
      {"no", MessageAnswer::kNo, 0, {kRestartQuestionText, kRestartReminderText}, 0},
  };
  for (const Row& row : rows) {
    orvi::testing::FakeConsoleServices fakes;
    fakes.boxes.answers = {row.answer};
    fakes.driver_restart.result = row.restart_result;
    PortDialog d(fakes.services, false);
    d.Initialise();
    // An add with the default fields is enough to make Close appear, and Close only shows after an
    // add, hence the ASSERT before clicking it.
    Button(d, C::kAdd)->click();
    ASSERT_FALSE(Button(d, C::kClose)->isHidden()) << row.name;
    Button(d, C::kClose)->click();
    EXPECT_EQ(fakes.boxes.Texts(), row.texts) << row.name;
    // shown[0] is the question in every row; a second box, when there is one, follows it.
    EXPECT_EQ(fakes.boxes.shown[0].caption, kRestartQuestionCaption) << row.name;
    EXPECT_EQ(fakes.boxes.shown[0].buttons, MessageButtons::kYesNo) << row.name;
    EXPECT_EQ(fakes.driver_restart.restarts, row.restarts) << row.name;
    EXPECT_EQ(d.result(), QDialog::Accepted) << row.name;
  }
}

// Done before any add rejects the dialog, and it neither asks the question nor restarts the
// driver.
TEST_F(PortDialogTest, DoneLeavesWithoutTheQuestion) {
  PortDialog d(fakes_.services, false);
  d.Initialise();
  Button(d, C::kDone)->click();
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_TRUE(fakes_.boxes.shown.empty());
  EXPECT_EQ(fakes_.driver_restart.restarts, 0);
}

// With the second constructor argument true, one successful add accepts the dialog at once and
// Done stays visible, unlike the add mode where Close replaces it.
TEST_F(PortDialogTest, ConfigurationModeEndsWithEachPortAdded) {
  PortDialog d(fakes_.services, true);
  d.Initialise();
  Button(d, C::kAdd)->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  // COM1 is the first free name in an empty store, and it is the one selected by default.
  EXPECT_EQ(d.LastAddedPort(), "COM1");
  EXPECT_FALSE(Button(d, C::kDone)->isHidden());
}

// The edit is clamped on each keystroke. Typing 700 goes 7, then 70, then 700, which is over 600
// and is replaced by 600. Emptying the field yields 0.
TEST_F(PortDialogTest, ConnectTimeIsHeldInRangeAsItIsTyped) {
  PortDialog d(fakes_.services, false);
  d.Initialise();
  Type(d, C::kConnectTime, "700");
  EXPECT_EQ(Edit(d, C::kConnectTime)->text(), "600");
  Edit(d, C::kConnectTime)->selectAll();
  QTest::keyClick(Edit(d, C::kConnectTime), Qt::Key_Backspace);
  EXPECT_EQ(Edit(d, C::kConnectTime)->text(), "0");
  QTest::keyClicks(Edit(d, C::kConnectTime), "x");  // digits only
  EXPECT_EQ(Edit(d, C::kConnectTime)->text(), "0");
}

// All 64 names are taken through port keys before the dialog opens. Initialise then shows exactly
// one information box, disables Add and the list, and leaves Done usable.
TEST_F(PortDialogTest, EveryNameTakenIsSaidOnceAndAddIsDisabled) {
  for (int n = 1; n <= 64; ++n) {
    const std::string port = "COM" + std::to_string(n);
    ASSERT_EQ(common::CreatePortKey(port.c_str(), 0, 0), reg::ERROR_SUCCESS);
  }
  PortDialog d(fakes_.services, false);
  d.Initialise();
  EXPECT_EQ(fakes_.boxes.Texts(), std::vector<std::string>{kNoMorePortsText});
  EXPECT_EQ(fakes_.boxes.shown[0].icon, MessageIcon::kInformation);
  EXPECT_FALSE(Button(d, C::kAdd)->isEnabled());
  EXPECT_FALSE(Combo(d)->isEnabled());
  EXPECT_TRUE(Button(d, C::kDone)->isEnabled());
}

// A Raw mapping over IP with port number 0 is refused with the range text. The field is emptied,
// no ORVI1 key is written, and Done stays because nothing was added.
TEST_F(PortDialogTest, RefusedPortNumberEmptiesTheFieldAndWritesNothing) {
  PortDialog d(fakes_.services, false);
  d.Initialise();
  Button(d, C::kIp)->click();
  Button(d, C::kRaw)->click();
  Type(d, C::kPortNumber, "0");
  Button(d, C::kAdd)->click();
  EXPECT_EQ(fakes_.boxes.Texts(), std::vector<std::string>{kPortRangeText});
  EXPECT_EQ(Edit(d, C::kPortNumber)->text(), "");
  EXPECT_FALSE(KeyExists(PortKeyPath("ORVI1")));
  EXPECT_FALSE(Button(d, C::kDone)->isHidden());
}

// Pattern checks run when a field loses focus, so leave sends a FocusOut event straight to the
// edit rather than moving focus. The dialog is shown but never Initialise'd, because only the
// field checks are under test.
TEST_F(PortDialogTest, LeavingAPatternFieldExpandsItAndASecondStarIsRefused) {
  PortDialog d(fakes_.services, false);
  d.show();  // a closing dialog checks no field
  Button(d, C::kWildcard)->click();
  auto leave = [&](C c) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(Edit(d, c), &out);
  };
  Type(d, C::kServer, "AB*9");
  leave(C::kServer);
  // With a server width of 8, "AB*9" keeps its three fixed characters, and the star becomes 8 - 3
  // = 5 question marks.
  EXPECT_EQ(Edit(d, C::kServer)->text(), "AB?????9");
  Type(d, C::kSpecific, "");
  leave(C::kSpecific);
  // An empty field is taken as "*" and fills the whole 14-character specific width, without any
  // message.
  EXPECT_EQ(Edit(d, C::kSpecific)->text(), "??????????????");
  EXPECT_TRUE(fakes_.boxes.shown.empty());
  Type(d, C::kGeneral, "A*B*");
  leave(C::kGeneral);
  // Two stars bring exactly one refusal box, and the field is reset to "*" and expanded to the
  // 8-character general width.
  EXPECT_EQ(fakes_.boxes.Texts(), std::vector<std::string>{kWildcardRefusedText});
  EXPECT_EQ(Edit(d, C::kGeneral)->text(), "????????");
}

// In properties mode SetPortForProperties must come before Initialise. The port key holds connect
// time 45 with line defaults on, and the record a Telnet mapping. OK saves both back unchanged
// with no messages, and ConnectTime is rewritten as 0x2d, that is 45.
TEST_F(PortDialogTest, PropertiesShowThePortAndSaveItUnchanged) {
  ASSERT_EQ(common::CreatePortKey("COM5", 1, 45), reg::ERROR_SUCCESS);
  const std::string record =
      "IP\0Telnet\0" "20010\0" "1\0login:\0Password:\0bob\0pw\0" "0\0agsrv\0LINE1\0Port1\0\0\0"s;
  SetRaw(common::kProductKeyPath, "COM5", reg::REG_MULTI_SZ, record);
  PortDialog d(fakes_.services, false);
  d.SetPortForProperties("COM5");
  d.Initialise();
  EXPECT_EQ(d.windowTitle(), "Virtual Port Properties");
  EXPECT_EQ(Button(d, C::kAdd)->text(), "&OK");
  EXPECT_EQ(Button(d, C::kDone)->text(), "&Close");
  EXPECT_EQ(Combo(d)->count(), 1);
  EXPECT_EQ(Combo(d)->currentText(), "COM5");
  EXPECT_FALSE(Combo(d)->isEnabled());
  EXPECT_EQ(Edit(d, C::kConnectTime)->text(), "45");
  EXPECT_TRUE(Button(d, C::kLineDefaultsYes)->isChecked());
  EXPECT_TRUE(Button(d, C::kTelnet)->isChecked());
  EXPECT_EQ(Edit(d, C::kPortNumber)->text(), "20010");
  EXPECT_EQ(Edit(d, C::kServer)->text(), "agsrv");
  EXPECT_EQ(Edit(d, C::kSpecific)->text(), "Port1");
  Button(d, C::kAdd)->click();
  EXPECT_TRUE(fakes_.boxes.shown.empty());
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(testing::Readable(Get(common::kProductKeyPath, "COM5")), testing::Readable(record));
  EXPECT_EQ(Get(PortKeyPath("ORVI5"), "ConnectTime"), "\x2d\0\0\0"s);
}

// The stored record maps COM5 over IP. Clicking IP unchecks it and leaves no network, so OK is
// refused with the no-network text, the dialog is not accepted, and the record keeps its stored
// bytes.
TEST_F(PortDialogTest, PropertiesRefuseANetworklessSaveOfAMappedPort) {
  ASSERT_EQ(common::CreatePortKey("COM5", 0, 0), reg::ERROR_SUCCESS);
  const std::string record =
      "IP\0QEN\0" "599\0" "1\0????????\0????????\0????????\0????????\0" "1\0s\0G\0P\0\0\0"s;
  SetRaw(common::kProductKeyPath, "COM5", reg::REG_MULTI_SZ, record);
  PortDialog d(fakes_.services, false);
  d.SetPortForProperties("COM5");
  d.Initialise();
  Button(d, C::kIp)->click();
  Button(d, C::kAdd)->click();
  EXPECT_EQ(fakes_.boxes.Texts(), std::vector<std::string>{kNoNetworkText});
  EXPECT_NE(d.result(), QDialog::Accepted);
  EXPECT_EQ(Get(common::kProductKeyPath, "COM5"), record);
}

// Every edit and the list carry their label's text as accessibleName. No Initialise call is made,
// so the names are already set once the dialog is constructed.
TEST_F(PortDialogTest, EveryFieldHasItsLabelsNameForScreenReaders) {
  PortDialog d(fakes_.services, false);
  const struct {
    C control;
    const char* name;
  } rows[] = {{C::kComList, "COM Ports"},       {C::kConnectTime, "Connect Time (secs)"},
              {C::kServer, "Server Name/ IP address"}, {C::kGeneral, "General Line"},
              {C::kSpecific, "Specific Line"},  {C::kPortNumber, "Port No"},
              {C::kLoginPrompt, "Login Prompt"}, {C::kPasswordPrompt, "Password Prompt"},
              {C::kLogin, "Login"},             {C::kPassword, "Password"}};
  for (const auto& row : rows) {
    EXPECT_EQ(d.Control(row.control)->accessibleName(), row.name);
  }
}

}  // namespace
}  // namespace orvi::console
