// The Default Login and Delete Server Login Detail dialogs on a fresh store.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "common/login_store.h"
#include "console/servers/default_login_dialog.h"
#include "console/servers/delete_server_login_dialog.h"
#include "console/servers/login_fields_panel.h"
#include "tests/common/bytes.h"
#include "tests/console_servers/server_dialog_fixture.h"

namespace orvi::console {
namespace {

using common::testing::operator""_b;

// Checks two dialogs on the defaults key. The Default Login dialog loads the "Defaults" value and
// writes it back on accept. The Delete Server Login Detail dialog lists every value under that
// key, per-server logins and "Defaults" alike, and deletes the selected ones. Stored logins are
// four fields in order: login prompt, password prompt, login name, password. Both dialogs check
// and write during accept(), so the tests read the store right after calling it.
class DefaultLogin : public testing::ServerDialogTest {};

TEST_F(DefaultLogin, OpensWithWhatTheStoreHolds) {
  {
    DefaultLoginDialog d(services);
    EXPECT_EQ(d.fields()->LoginPrompt(), "") << "key present, value absent: all empty";
    EXPECT_EQ(d.fields()->PasswordPrompt(), "");
    // The prompt edits start disabled; the Ok test clicks edit_prompts_button before typing into
    // them.
    EXPECT_FALSE(d.fields()->login_prompt_edit()->isEnabled());
  }
  // The password prompt and the password are left empty here.
  ASSERT_EQ(common::WriteDefaultLogin({"User:", "", "guest", ""}), reg::ERROR_SUCCESS);
  {
    DefaultLoginDialog d(services);
    EXPECT_EQ(d.fields()->LoginPrompt(), "User:");
    EXPECT_EQ(d.fields()->PasswordPrompt(), "") << "the unset marker shows empty";
    EXPECT_EQ(d.fields()->LoginName(), "guest");
    EXPECT_EQ(d.fields()->Password(), "");
  }
  // With the whole key gone the dialog falls back to preset prompts, so a missing key and a
  // missing value load differently.
  DeleteTree(common::kDefaultsKeyPath);
  DefaultLoginDialog d(services);
  EXPECT_EQ(d.fields()->LoginPrompt(), "Login:") << "no key: the preset prompts";
  EXPECT_EQ(d.fields()->PasswordPrompt(), "Password:");
}

TEST_F(DefaultLogin, OkStoresTheValueWithEmptyFieldsUnset) {
  DefaultLoginDialog d(services);
  d.show();
  // Without this click the login prompt edit stays disabled and the typed keys would be ignored.
  d.fields()->edit_prompts_button()->click();
  QTest::keyClicks(d.fields()->login_prompt_edit(), "login:");
  QTest::keyClicks(d.fields()->login_name_edit(), "guest");
  // Calls accept() directly rather than clicking a button; the checks and the store write happen
  // inside it.
  d.accept();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Accepted);
  // Each empty field is written as the eight-'?' marker. Because of this, '?' cannot be typed into
  // the fields.
  EXPECT_EQ(Get(common::kDefaultsKeyPath, "Defaults"), "login:\0????????\0guest\0????????\0\0\0"_b);
  EXPECT_TRUE(boxes.shown.empty());
}

// A name without a password is not an allowed combination, so accept shows the invalid-entry box
// and writes nothing. After the password is added the combination passes, but the write fails on
// the deleted key and the dialog still stays open.
TEST_F(DefaultLogin, RefusedCombinationOrStoreFailureKeepsTheDialogOpen) {
  DefaultLoginDialog d(services);
  d.show();
  d.fields()->login_name_edit()->setText("guest");  // a name without a password
  d.accept();
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(Get(common::kDefaultsKeyPath, "Defaults"), "<absent>");

  d.fields()->password_edit()->setText("pw");
  // Removing the key just before the second accept makes that write fail.
  DeleteTree(common::kDefaultsKeyPath);
  d.accept();
  EXPECT_TRUE(d.isVisible()) << "not closed as if stored";
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{
                               "Invalid Entry, Please Re-enter",
                               "Could not Save Default Login\nReason :Registry Error"}));
}

TEST_F(DefaultLogin, PromptsRefuseTheUnsetMarker) {
  DefaultLoginDialog d(services);
  d.show();
  QTest::keyClicks(d.fields()->password_edit(), "pa?ss");
  EXPECT_EQ(d.fields()->Password(), "pass") << "a '?' would read back as no password";
  // The login name edit keeps only the first 16 of the 20 typed characters.
  QTest::keyClicks(d.fields()->login_name_edit(), std::string(20, 'n').c_str());
  EXPECT_EQ(d.fields()->LoginName(), std::string(16, 'n'));
}

// Seeds four per-server logins plus the default login under the defaults key, so every test starts
// with five listed names.
class DeleteLogins : public testing::ServerDialogTest {
 protected:
  void SetUp() override {
    ServerDialogTest::SetUp();
    for (const char* name : {"zeta", "alpha", "a-server-name-of-24-char", "mid"}) {
      ASSERT_EQ(common::WriteServerLogin(name, {"", "", "u", "p"}), reg::ERROR_SUCCESS);
    }
    ASSERT_EQ(common::WriteDefaultLogin({"", "", "g", "p"}), reg::ERROR_SUCCESS);
  }
  // Reads the list rows in display order.
  static std::vector<std::string> Listed(DeleteServerLoginDialog& d) {
    std::vector<std::string> names;
    for (int i = 0; i < d.list()->count(); ++i) names.push_back(d.list()->item(i)->text().toStdString());
    return names;
  }
};

// "Defaults" is listed first and the server names follow in sorted order; a 24-character name is
// listed in full.
TEST_F(DeleteLogins, ListsEveryNameSorted) {
  DeleteServerLoginDialog d;
  EXPECT_EQ(Listed(d), (std::vector<std::string>{"Defaults", "a-server-name-of-24-char", "alpha",
                                                 "mid", "zeta"}));
}

// Rows are chosen by index in the displayed order, while ValueNames reports the remaining values
// in their write order.
TEST_F(DeleteLogins, DeletesTheSelectedOnesIncludingTheDefaultLogin) {
  DeleteServerLoginDialog d;
  d.show();
  d.list()->item(0)->setSelected(true);  // "Defaults"
  d.list()->item(3)->setSelected(true);  // "mid"
  d.accept();
  EXPECT_EQ(ValueNames(common::kDefaultsKeyPath),
            (std::vector<std::string>{"zeta", "alpha", "a-server-name-of-24-char"}));
}

// Twenty extra logins bring the list to 25. The select-all box selects and clears every row, and
// accepting with all selected empties the key.
TEST_F(DeleteLogins, SelectAllTogglesAndDeletesMoreThanSixteen) {
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(common::WriteServerLogin(("s" + std::to_string(i)).c_str(), {"", "", "u", "p"}),
              reg::ERROR_SUCCESS);
  }
  DeleteServerLoginDialog d;
  ASSERT_EQ(d.list()->count(), 25);
  d.select_all()->setChecked(true);
  EXPECT_EQ(d.list()->selectedItems().size(), 25);
  d.select_all()->setChecked(false);
  EXPECT_EQ(d.list()->selectedItems().size(), 0);
  d.select_all()->setChecked(true);
  d.accept();
  EXPECT_TRUE(ValueNames(common::kDefaultsKeyPath).empty());
}

// reject() writes nothing, even with every row selected.
TEST_F(DeleteLogins, CancelChangesNothing) {
  DeleteServerLoginDialog d;
  d.select_all()->setChecked(true);
  d.reject();
  EXPECT_EQ(ValueNames(common::kDefaultsKeyPath).size(), 5u);
}

// With no key the list is empty, and accept still closes with Accepted.
TEST_F(DeleteLogins, MissingKeyListsNothingAndDeletesNothing) {
  DeleteTree(common::kDefaultsKeyPath);
  DeleteServerLoginDialog d;
  EXPECT_EQ(d.list()->count(), 0);
  d.accept();
  EXPECT_EQ(d.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace orvi::console
