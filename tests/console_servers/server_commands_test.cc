// The server commands through the frame: what Login does to the tree and the status bar, and the
// search that follows adding and deleting an IP server.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "common/ip_server_list.h"
#include "common/login_store.h"
#include "console/servers/add_ip_server_dialog.h"
#include "console/servers/address_edit.h"
#include "console/servers/delete_server_login_dialog.h"
#include "console/servers/server_login_dialog.h"
#include "tests/console/console_fixture.h"

namespace orvi::console {
namespace {

// Exercises the server commands through the console frame (tree, list and status bar) against the
// network fake net_ and the box fake boxes_. A command opens a modal dialog and does not return
// until it closes, so each test first queues the dialog action with OnModal and then calls the
// command. Adding or deleting an IP server starts a search, recorded as a DiscoverIpServers call,
// that runs on after the command returns. WaitForSearchEnd lets that search finish before the test
// ends.
class ServerCommands : public testing::ConsoleTest {
 protected:
  // Runs `act` on the modal dialog of type D once the command has opened it.
  template <typename D, typename F>
  void OnModal(F act) {
    // A zero-delay timer fires inside the modal dialog's event loop, after the command has opened
    // it, which is when activeModalWidget() returns the dialog.
    QTimer::singleShot(0, [act] {
      auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      act(*dialog);
    });
  }
  void WaitForSearchEnd() {
    // Polls at most 400 times at 10 ms, about four seconds, then asserts the search has really
    // ended.
    for (int i = 0; i < 400 && Frame().SearchInProgress(); ++i) QTest::qWait(10);
    ASSERT_FALSE(Frame().SearchInProgress());
  }
  bool Searched() const {
    // True once any DiscoverIpServers call is recorded since net_.calls was last cleared.
    return std::find(net_.calls.begin(), net_.calls.end(), "DiscoverIpServers") != net_.calls.end();
  }
};

TEST_F(ServerCommands, LoginFromTheTreeSetsTheServersImage) {
  struct Row {
    const char* name;
    int kind;
    std::string protocol;
    int login_needed;
    int result;
    TreeImage image;
  };
  // The image depends on the result code, the server kind and login_needed. With login_needed 1
  // the server gets kServerNoLogin despite an accepting code, and a code outside the table (3)
  // leaves kServerFound.
  const Row rows[] = {
      {"IP, accepted", kServerKindIp, "DADI", 0, 16, TreeImage::kServerLoggedIn},
      {"IP, refused", kServerKindIp, "DADI", 0, 15, TreeImage::kServerLoginFailed},
      {"IP, no login asked", kServerKindIp, "VORI", 1, 16, TreeImage::kServerNoLogin},
      {"IP, result outside the table", kServerKindIp, "DADI", 0, 3, TreeImage::kServerFound},
      {"IPX, accepted", kServerKindIpx, "", 0, 17, TreeImage::kServerLoggedIn},
      {"IPX, refused", kServerKindIpx, "", 0, -1, TreeImage::kServerLoginFailed},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Rebuilding per row gives each row a fresh tree and server item.
    ASSERT_TRUE(Tree().Rebuild());
    QTreeWidgetItem* server = Tree().AddServer(r.kind, "ag1");
    Tree().SelectItem(server);
    // The server line supplies the protocol and the login-needed flag that the command reads for
    // this server.
    net_.server_lines["ag1"] = {{}, r.protocol, r.login_needed};
    net_.SetLoginResult("ag1", r.result);
    // The login dialog is accepted unchanged, so the login fields are sent empty, as the recorded
    // call below shows.
    OnModal<ServerLoginDialog>([](ServerLoginDialog& d) { d.accept(); });
    Frame().OnLogin();
    EXPECT_EQ(Tree().ImageOf(server), r.image);
  }
}

TEST_F(ServerCommands, LoginFromTheListShowsItsOutcomeInTheStatusBar) {
  AddIpServer("ag1", "10.1.2.3", "DADI");
  ASSERT_TRUE(Tree().Rebuild());
  Tree().SelectItem(Tree().IpServers());
  ASSERT_GE(List().RowCount(), 1);
  List().SetSelectionMark(0);
  net_.server_lines["ag1"] = {{}, "DADI", 0};
  net_.SetLoginResult("ag1", 14);
  OnModal<ServerLoginDialog>([](ServerLoginDialog& d) { d.accept(); });
  Frame().OnLogin();
  EXPECT_EQ(Frame().StatusText(), "Login : ag1:Failure");
  EXPECT_EQ(Tree().ImageOf(Tree().FindServer(kServerKindIp, "ag1")), TreeImage::kServerFound)
      << "a login from the list changes no image";
  EXPECT_EQ(net_.calls.back(), "LoginIpServer 10.1.2.3 ag1  ");

  net_.SetLoginResult("ag1", 16);
  OnModal<ServerLoginDialog>([](ServerLoginDialog& d) { d.accept(); });
  Frame().OnLogin();
  EXPECT_EQ(Frame().StatusText(), "Login : ag1:Success");
}

// Even a cancelled add is followed by a search. An add that succeeds is followed by a search that
// puts the new server in the tree.
TEST_F(ServerCommands, AddingAnIpServerSearchesAfterwardsEvenWhenClosed) {
  ASSERT_TRUE(Tree().Rebuild());
  OnModal<AddIpServerDialog>([](AddIpServerDialog& d) { d.reject(); });
  Frame().OnAddIpServer();
  EXPECT_TRUE(Searched());
  WaitForSearchEnd();

  net_.calls.clear();
  net_.address_names[0x0A010203] = "ag9";
  OnModal<AddIpServerDialog>([](AddIpServerDialog& d) {
    const char* octets[] = {"10", "1", "2", "3"};
    // Sets each field's text directly instead of typing; the typing path is tested with the dialog
    // on its own.
    for (int i = 0; i < 4; ++i) d.address()->field(i)->setText(octets[i]);
    d.name_edit()->setText("ag9");
    d.add_button()->click();
  });
  Frame().OnAddIpServer();
  EXPECT_TRUE(Searched());
  EXPECT_NE(Tree().FindServer(kServerKindIp, "ag9"), nullptr) << "the search shows it";
  WaitForSearchEnd();
}

// With No nothing is deleted and no search starts. With Yes the entry is removed, a search runs,
// and the server leaves the tree.
TEST_F(ServerCommands, DeletingAnIpServerAsksThenSearches) {
  AddIpServer("ag1", "10.1.2.3", "DADI");
  ASSERT_TRUE(Tree().Rebuild());
  Tree().SelectItem(Tree().FindServer(kServerKindIp, "ag1"));
  boxes_.answers = {MessageAnswer::kNo};
  Frame().OnDeleteIpServer();
  EXPECT_FALSE(Searched());
  EXPECT_NE(Get(common::kIpServerListKeyPath, "ag1"), "<absent>");

  boxes_.answers = {MessageAnswer::kYes};
  Frame().OnDeleteIpServer();
  EXPECT_EQ(Get(common::kIpServerListKeyPath, "ag1"), "<absent>");
  EXPECT_TRUE(Searched());
  EXPECT_EQ(Tree().FindServer(kServerKindIp, "ag1"), nullptr);
  WaitForSearchEnd();
}

TEST_F(ServerCommands, DeleteIpServerDetailsOpensTheLoginDeletion) {
  ASSERT_EQ(common::WriteServerLogin("ag1", {"", "", "u", "p"}), reg::ERROR_SUCCESS);
  // Selecting every row and accepting removes the ag1 login from the defaults key.
  OnModal<DeleteServerLoginDialog>([](DeleteServerLoginDialog& d) {
    d.list()->selectAll();
    d.accept();
  });
  Frame().OnDeleteServerLoginDetail();
  EXPECT_EQ(Get(common::kDefaultsKeyPath, "ag1"), "<absent>");
}

}  // namespace
}  // namespace orvi::console
