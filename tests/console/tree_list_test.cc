// The tree and the list filled from a seeded store and the scripted network library, offscreen.

#include <gtest/gtest.h>

#include <QDialog>
#include <QMenu>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QLineEdit>
#include <QTimer>

#include "console/app/command_table.h"
#include "common/mapping_record_store.h"
#include "console/ports/map_to_port_dialog.h"
#include "console/views/command_flags.h"
#include "tests/console/console_fixture.h"

namespace orvi::console::testing {
namespace {

using orvi::testing::AddressOf;
using orvi::testing::MakeLine;

class TreeListTest : public ConsoleTest {
 protected:
  // Writes a raw REG_MULTI_SZ value named after the port under the product key. Callers separate
  // the elements with '|', and each '|' becomes a null. For example, "IP|Raw|4001" is stored as
  // "IP\0Raw\04001\0\0".
  void SeedMapping(const char* port, const std::string& elements) {
    std::string bytes = elements;
    for (char& c : bytes) {
      if (c == '|') c = '\0';
    }
    // The first extra null ends the last string and the second ends the list. Without them the
    // stored value would not be a terminated multi-string.
    SetRaw(common::kProductKeyPath, port, reg::REG_MULTI_SZ, bytes + '\0' + '\0');
  }
  // Reads column 0's accessible-description role. The views put an item's kind or state there,
  // such as "virtual port" or "server: no login result yet".
  std::string Description(QTreeWidgetItem* item) {
    return item->data(0, Qt::AccessibleDescriptionRole).toString().toStdString();
  }
};

// Port items are sorted as text, not by number, so "COM10" comes before "COM5" because '1' is less
// than '5'. Configured IP servers are not sorted: they keep the store's order, so "zeta" stays
// ahead of "alpha".
TEST_F(TreeListTest, TreeHoldsTheFixedItemsThePortsSortedAndTheConfiguredServersInStoreOrder) {
  AddPort("ORVI7", "COM7");
  AddPort("ORVI10", "COM10");
  AddPort("ORVI5", "COM5");
  AddIpServer("zeta", "10.1.2.3", "DADI");
  AddIpServer("alpha", "10.1.2.4", "VORI");
  ASSERT_TRUE(Tree().Rebuild());

  EXPECT_EQ(Tree().TopRoot()->text(0).toStdString(), "ORVI for Windows 2000");
  EXPECT_EQ(Children(Tree().TopRoot()), (std::vector<std::string>{"AG Servers", "Virtual Ports"}));
  EXPECT_EQ(Children(Tree().AgServers()), (std::vector<std::string>{"IPX Servers", "IP Servers"}));
  EXPECT_EQ(Children(Tree().VirtualPorts()),
            (std::vector<std::string>{"COM10", "COM5", "COM7"}));
  EXPECT_EQ(Children(Tree().IpServers()), (std::vector<std::string>{"zeta", "alpha"}));
  EXPECT_TRUE(Tree().IpServers()->isExpanded());
  // No search has run, so the server item still carries the state it had before any login.
  EXPECT_EQ(Description(Tree().IpServers()->child(0)), "server: no login result yet");
  EXPECT_EQ(Description(Tree().VirtualPorts()->child(0)), "virtual port");
  EXPECT_EQ(Description(Tree().TopRoot()), "computer");
}

// Removing both keys must leave the two branches empty without showing any message box. The IP
// folder is left collapsed, unlike the filled case above.
TEST_F(TreeListTest, BranchesStayEmptyWhenTheirKeysAreMissing) {
  DeleteTree(common::kIpServerListKeyPath);
  DeleteTree(common::kPortParametersKeyPath);
  ASSERT_TRUE(Tree().Rebuild());
  EXPECT_EQ(Tree().VirtualPorts()->childCount(), 0);
  EXPECT_EQ(Tree().IpServers()->childCount(), 0);
  EXPECT_FALSE(Tree().IpServers()->isExpanded());
  EXPECT_TRUE(boxes_.shown.empty());
}

// The refills reread the store in place without a full rebuild. Each refilled branch keeps its
// place among its siblings.
TEST_F(TreeListTest, RefillsFollowTheStore) {
  AddPort("ORVI5", "COM5");
  ASSERT_TRUE(Tree().Rebuild());
  AddPort("ORVI6", "COM6");
  AddIpServer("lab", "10.1.2.3", "DADI");
  Frame().RefillPorts();
  Frame().RefillIpServers();
  EXPECT_EQ(Children(Tree().VirtualPorts()), (std::vector<std::string>{"COM5", "COM6"}));
  EXPECT_EQ(Children(Tree().IpServers()), (std::vector<std::string>{"lab"}));
  // "Virtual Ports" stays after "AG Servers", "IP Servers" after "IPX Servers".
  EXPECT_EQ(Children(Tree().TopRoot()), (std::vector<std::string>{"AG Servers", "Virtual Ports"}));
  EXPECT_EQ(Children(Tree().AgServers()), (std::vector<std::string>{"IPX Servers", "IP Servers"}));
}

// The address starts with two backslashes followed by the computer name, which is not fixed, so
// only the two ends are compared. The 23 is one backslash, the 21 characters of "ORVI for Windows
// 2000", and a final backslash.
TEST_F(TreeListTest, FolderListsAddressBarAndStatus) {
  ASSERT_TRUE(Tree().Rebuild());
  Tree().SelectItem(Tree().TopRoot());
  EXPECT_EQ(Headers(), (std::vector<std::string>{"      Name"}));
  EXPECT_EQ(List().ColumnWidth(0), 125);
  ASSERT_EQ(List().RowCount(), 2);
  EXPECT_EQ(Row(0)[0], "AG Servers");
  EXPECT_EQ(List().Description(0).toStdString(), "server folder");
  EXPECT_EQ(Row(1)[0], "Virtual Ports");
  EXPECT_EQ(Frame().StatusText().toStdString(), "For Help, press F1");
  const std::string address = Frame().AddressText().toStdString();
  EXPECT_EQ(address.substr(0, 2), "\\\\");
  EXPECT_EQ(address.substr(address.size() - 23), "\\ORVI for Windows 2000\\");

  Tree().SelectItem(Tree().AgServers());
  EXPECT_EQ(Headers(), (std::vector<std::string>{"AG Servers"}));
  EXPECT_EQ(Row(0)[0], "IPX Servers");
  EXPECT_EQ(Row(1)[0], "IP Servers");
  EXPECT_EQ(List().Description(1).toStdString(), "IP server folder");
}

// COM5's ninth element is "1" and it carries a server and two names, so it lists as
// "Auto-Discovery (QEN)". Its two trailing names fill General ("echo") and Specific ("echo1").
// COM6's ninth element is "2" with an address, so it lists as "Direct" with "NA" for both names.
// COM7 has no value, so its mapping columns stay blank.
TEST_F(TreeListTest, PortListShowsMappingsAndSetsTheFlags) {
  AddPort("ORVI5", "COM5");
  AddPort("ORVI6", "COM6");
  AddPort("ORVI7", "COM7");
  SeedMapping("COM5", "IP|Telnet|20010|1|????????|????????|????????|????????|1|agsim-dadi|echo|echo1");
  SeedMapping("COM6", "IP|Raw|4001|1|????????|????????|????????|????????|2|10.1.2.3");
  ASSERT_TRUE(Tree().Rebuild());

  Tree().SelectItem(Tree().VirtualPorts());
  EXPECT_EQ(Headers(),
            (std::vector<std::string>{"Virtual Port Name", "Discovery", "Server Name",
                                      "Specific Name", "General Name", "Protocol", "Mode",
                                      "Port Number"}));
  ASSERT_EQ(List().RowCount(), 3);
  EXPECT_EQ(Row(0), (std::vector<std::string>{"COM5", "Auto-Discovery (QEN)", "agsim-dadi",
                                              "echo1", "echo", "IP", "Telnet", "20010"}));
  EXPECT_EQ(Row(1), (std::vector<std::string>{"COM6", "Direct", "10.1.2.3", "NA", "NA", "IP",
                                              "Raw", "4001"}));
  EXPECT_EQ(Row(2), (std::vector<std::string>{"COM7", "", "", "", "", "", "", ""}));
  EXPECT_EQ(List().Description(0).toStdString(), "mapped");
  EXPECT_EQ(List().Description(2).toStdString(), "not mapped");
  // With no row marked, the port list enables no command at all.
  EXPECT_EQ(Frame().Flags(), CommandFlags{});

  // A row: delete/properties, and unmap only when mapped.
  List().SetSelectionMark(0);
  // Marking a mapped row turns on both unmap and delete/properties. The unmapped row below only
  // turns on delete/properties. The actions' enabled state follows these flags.
  EXPECT_TRUE(Frame().Flags().unmap);
  EXPECT_TRUE(Frame().Flags().port_delete_properties);
  List().SetSelectionMark(2);
  EXPECT_FALSE(Frame().Flags().unmap);
  EXPECT_TRUE(Frame().ActionFor(Command::kDeletePort)->isEnabled());
  EXPECT_FALSE(Frame().ActionFor(Command::kUnmapPort)->isEnabled());

  // One port selected in the tree.
  Tree().SelectItem(Tree().VirtualPorts()->child(0));
  // Selecting a single port in the tree narrows the list to that one port. The flags are then
  // taken from it as if its row were marked.
  ASSERT_EQ(List().RowCount(), 1);
  EXPECT_EQ(Row(0)[0], "COM5");
  EXPECT_TRUE(Frame().Flags().unmap);
  Tree().SelectItem(Tree().VirtualPorts()->child(2));
  EXPECT_FALSE(Frame().Flags().unmap);
  EXPECT_TRUE(Frame().Flags().port_delete_properties);
}

// Selecting a server asks the library for its lines, passing the address from the server's store
// entry. A line made with a trailing 1, such as "b1", shows as "BUSY"; the others show as "FREE".
TEST_F(TreeListTest, AServersLinesComeFromTheLibraryWithTheConfiguredAddress) {
  AddIpServer("lab", "10.1.2.3", "DADI");
  net_.server_lines["lab"] = {{MakeLine("lab", "echo", "echo1"), MakeLine("lab", "busy", "b1", 1)},
                              "DADI", 0};
  net_.server_lines["vor"] = {{MakeLine("vor", "PORT", "PORT01")}, "VORI", 1};
  ASSERT_TRUE(Tree().Rebuild());
  Tree().SelectItem(Tree().IpServers()->child(0));
  // The last library call shows which query the selection made and with which address.
  EXPECT_EQ(net_.calls.back(), "ListIpServerLines 10.1.2.3 lab");
  EXPECT_EQ(Headers(), (std::vector<std::string>{"Specific Name", "General Name", "Line State"}));
  ASSERT_EQ(List().RowCount(), 2);
  EXPECT_EQ(Row(0), (std::vector<std::string>{"echo1", "echo", "FREE"}));
  EXPECT_EQ(Row(1), (std::vector<std::string>{"b1", "busy", "BUSY"}));
  EXPECT_EQ(List().Description(0).toStdString(), "free");
  EXPECT_EQ(List().Description(1).toStdString(), "busy");
  EXPECT_EQ(Tree().SelectedServerKind(), kServerKindIp);
  EXPECT_EQ(Tree().SelectedServerName(), "lab");
  EXPECT_TRUE(Frame().Flags().server_login_properties);
  EXPECT_TRUE(Frame().Flags().delete_ip_server);
  EXPECT_FALSE(List().SearchAnimationVisible());
  EXPECT_EQ(Frame().StatusText().toStdString(), "For Help, press F1");

  // A line selected: Map only.
  List().SetSelectionMark(0);
  EXPECT_EQ(Frame().Flags(), (CommandFlags{.map = true}));

  // A discovered server has no entry: address 0. Its lines show "Authentication".
  Tree().AddServer(kServerKindIp, "vor");
  Tree().SelectItem(Tree().FindServer(kServerKindIp, "vor"));
  EXPECT_EQ(net_.calls.back(), "ListIpServerLines 0.0.0.0 vor");
  EXPECT_EQ(Headers().size(), 4u);
  EXPECT_EQ(Row(0), (std::vector<std::string>{"PORT01", "PORT", "FREE", "Enable"}));

  // An IPX server.
  net_.server_lines["nw"] = {{MakeLine("nw", "g", "s")}, "", 0};
  Tree().AddServer(kServerKindIpx, "nw");
  Tree().SelectItem(Tree().FindServer(kServerKindIpx, "nw"));
  EXPECT_EQ(net_.calls.back(), "ListIpxServerLines nw");
  EXPECT_EQ(Row(0), (std::vector<std::string>{"s", "g", "FREE", "Disable"}));
  EXPECT_EQ(Tree().SelectedServerKind(), kServerKindIpx);
  // An IPX server offers login/properties only. Delete-IP-server stays off, unlike the IP server
  // earlier in this test.
  EXPECT_EQ(Frame().Flags(), (CommandFlags{.server_login_properties = true}));

  // A failed query leaves the columns only.
  Tree().AddServer(kServerKindIp, "gone");
  Tree().SelectItem(Tree().FindServer(kServerKindIp, "gone"));
  EXPECT_EQ(List().RowCount(), 0);
  EXPECT_EQ(Headers().size(), 4u);
}

// While a search is running, selecting a folder or a server leaves the top root's list and flags
// as they were and makes no library call. The flag is cleared again at the end of the test.
TEST_F(TreeListTest, WhileSearchingServerItemsLeaveTheListAndFlagsAlone) {
  AddIpServer("lab", "10.1.2.3", "DADI");
  ASSERT_TRUE(Tree().Rebuild());
  Tree().SelectItem(Tree().TopRoot());
  Frame().SetSearchInProgress(true);
  net_.calls.clear();
  Tree().SelectItem(Tree().IpServers());
  EXPECT_EQ(Headers(), (std::vector<std::string>{"      Name"}));
  EXPECT_FALSE(Frame().Flags().add_ip_server);
  Tree().SelectItem(Tree().IpServers()->child(0));
  EXPECT_EQ(Headers(), (std::vector<std::string>{"      Name"}));
  EXPECT_TRUE(net_.calls.empty());
  Frame().SetSearchInProgress(false);
}

// The list shows store entries first, in store order, then the discovered servers the store lacks.
// The discovered "lab" duplicates a store entry, so it yields one message and no second row.
// "lost" has no resolvable name, so its address shows as 0.0.0.0. "old" has an empty model, which
// shows blank.
TEST_F(TreeListTest, ServerListsMergeTheStoreAndDiscovery) {
  AddIpServer("lab", "10.1.2.3", "DADI");
  AddIpServer("old", "10.1.2.9", "");
  net_.ip_servers = {{"agsim", "VORI"}, {"lab", "DADI"}, {"lost", "DADI"}};
  net_.ip_names["agsim"] = AddressOf("127.0.0.1");
  net_.ipx_servers = {"nw", "nw2"};
  orvi::testing::FakeNorvane::IpxAddress nw;
  nw.network = {0x00, 0x00, 0xda, 0xd1};
  nw.node = {0, 0, 0, 0, 0xab, 0x0d};
  net_.ipx_names["nw"] = nw;
  ASSERT_TRUE(Tree().Rebuild());

  Tree().SelectItem(Tree().IpServers());
  EXPECT_EQ(Headers(), (std::vector<std::string>{"ServerName", "IP Address", "Type", "Model"}));
  ASSERT_EQ(List().RowCount(), 4);
  EXPECT_EQ(Row(0), (std::vector<std::string>{"lab", "10.1.2.3", "IP", "DADI"}));
  EXPECT_EQ(Row(1), (std::vector<std::string>{"old", "10.1.2.9", "IP", ""}));
  EXPECT_EQ(Row(2), (std::vector<std::string>{"agsim", "127.0.0.1", "IP", "VORI"}));
  EXPECT_EQ(Row(3), (std::vector<std::string>{"lost", "0.0.0.0", "IP", "DADI"}));
  EXPECT_EQ(List().Description(0).toStdString(), "server");
  EXPECT_EQ(boxes_.Texts(), (std::vector<std::string>{DuplicateServerMessage("lab")}));
  EXPECT_EQ(Frame().Flags(), (CommandFlags{.add_ip_server = true}));

  // A server row: Login, Properties, Add and Delete IP Server.
  List().SetSelectionMark(2);
  EXPECT_EQ(Frame().Flags(), (CommandFlags{.server_login_properties = true,
                                           .add_ip_server = true,
                                           .delete_ip_server = true}));

  Tree().SelectItem(Tree().IpxServers());
  EXPECT_EQ(Headers(), (std::vector<std::string>{"Server Name", "IPX Address", "Type"}));
  EXPECT_EQ(List().ColumnWidth(1), 200);
  ASSERT_EQ(List().RowCount(), 2);
  // The four network bytes show as eight uppercase hex digits, then " . ", then the six node bytes
  // joined by colons. "nw2" has no resolvable name, so its address cell is empty.
  EXPECT_EQ(Row(0), (std::vector<std::string>{"nw", "0000DAD1 . 00:00:00:00:AB:0D", "IPX"}));
  EXPECT_EQ(Row(1), (std::vector<std::string>{"nw2", "", "IPX"}));
}

// Double-clicking a server row moves the tree's current item to the matching child. The list then
// refills with that server's lines.
TEST_F(TreeListTest, DoubleClickOnAServerRowWalksDownTheTree) {
  AddIpServer("lab", "10.1.2.3", "DADI");
  net_.server_lines["lab"] = {{MakeLine("lab", "echo", "echo1")}, "DADI", 0};
  ASSERT_TRUE(Tree().Rebuild());
  Tree().SelectItem(Tree().IpServers());
  List().SetSelectionMark(0);
  List().OnDoubleClick();
  EXPECT_EQ(Tree().currentItem(), Tree().IpServers()->child(0));
  EXPECT_EQ(Row(0)[0], "echo1");

  // From the top root's folder list down to "Virtual Ports".
  Tree().SelectItem(Tree().TopRoot());
  List().SetSelectionMark(1);
  List().OnDoubleClick();
  EXPECT_EQ(Tree().currentItem(), Tree().VirtualPorts());
}

// "lab" takes its address from the store without a library call. "agsim" is resolved on its first
// tooltip only, so the repeated request adds no call. "ghost" does have a scripted address, but it
// was neither discovered nor stored, so it is never resolved.
TEST_F(TreeListTest, TooltipsResolveOnlyWhatDiscoveryReportedAndOnlyOncePerSearch) {
  AddIpServer("lab", "10.1.2.3", "DADI");
  net_.ip_servers = {{"agsim", "DADI"}};
  net_.ip_names["agsim"] = AddressOf("127.0.0.1");
  net_.ip_names["ghost"] = AddressOf("127.0.0.9");
  net_.ipx_servers = {"nw"};
  orvi::testing::FakeNorvane::IpxAddress nw;
  nw.network = {1, 2, 3, 4};
  nw.node = {0xa, 0xb, 0xc, 0xd, 0xe, 0xf};
  net_.ipx_names["nw"] = nw;
  SearchToEnd();
  ASSERT_FALSE(Frame().SearchInProgress());

  auto tip = [this](int kind, const char* name) {
    return Tree().TooltipFor(Tree().FindServer(kind, name)).toStdString();
  };
  // Clearing here means the recorded calls hold only the tooltip lookups.
  net_.calls.clear();
  EXPECT_EQ(tip(kServerKindIp, "lab"), "10.1.2.3");
  EXPECT_EQ(tip(kServerKindIp, "agsim"), "127.0.0.1");
  EXPECT_EQ(tip(kServerKindIp, "agsim"), "127.0.0.1");
  EXPECT_EQ(tip(kServerKindIpx, "nw"), "01020304 . 0A:0B:0C:0D:0E:0F");
  EXPECT_EQ(net_.calls, (std::vector<std::string>{"ResolveIpServerName agsim",
                                                  "ResolveIpxServerName nw"}));

  // A server that discovery did not report and the store does not know is never looked up.
  Tree().AddServer(kServerKindIp, "ghost");
  Tree().AddServer(kServerKindIpx, "ghost");
  net_.calls.clear();
  EXPECT_EQ(tip(kServerKindIp, "ghost"), "0.0.0.0");
  EXPECT_EQ(tip(kServerKindIpx, "ghost"), "");
  EXPECT_TRUE(net_.calls.empty());
  // Folders and ports show their own text.
  EXPECT_EQ(Tree().TooltipFor(Tree().IpServers()).toStdString(), "IP Servers");
}

TEST_F(TreeListTest, ServerPropertiesShowTheAddressOrNothing) {
  AddIpServer("lab", "10.1.2.3", "DADI");
  net_.ipx_servers = {"nw"};
  orvi::testing::FakeNorvane::IpxAddress nw;
  nw.network = {0, 0, 0xda, 0xd1};
  nw.node = {0, 0, 0, 0, 0, 0x0d};
  net_.ipx_names["nw"] = nw;
  SearchToEnd();

  std::vector<std::string> shown;
  // Records the dialog's title and every line edit's text, then accepts the dialog. If no modal
  // dialog is up, it records nothing.
  auto read_and_close = [&shown] {
    QWidget* modal = QApplication::activeModalWidget();
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (dialog == nullptr) return;
    shown.push_back(dialog->windowTitle().toStdString());
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
      shown.push_back(edit->text().toStdString());
    }
    dialog->accept();
  };
  // The timer is armed before the call because OnServerProperties returns only after its modal
  // dialog closes. The zero-delay timer therefore fires inside the dialog's own event loop.
  QTimer::singleShot(0, read_and_close);
  Tree().SelectItem(Tree().FindServer(kServerKindIp, "lab"));
  Frame().OnServerProperties();
  QTimer::singleShot(0, read_and_close);
  Tree().SelectItem(Tree().FindServer(kServerKindIpx, "nw"));
  Frame().OnServerProperties();
  EXPECT_EQ(shown, (std::vector<std::string>{"Properties", "10.1.2.3", "Properties",
                                             "0000DAD1 . 00:00:00:00:00:0D"}));

  // Unknown to the store and to discovery: no lookup, no dialog.
  Tree().AddServer(kServerKindIp, "ghost");
  Tree().SelectItem(Tree().FindServer(kServerKindIp, "ghost"));
  net_.calls.clear();
  shown.clear();
  QTimer::singleShot(0, read_and_close);
  Frame().OnServerProperties();
  // Processing events lets the armed timer run now. With no modal up it records nothing, which
  // proves that no dialog was opened.
  QApplication::processEvents();
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(net_.calls.empty());
}

TEST_F(TreeListTest, RightClickOnAnItemSelectsItAndOffersItsMenuButNotBesideIt) {
  AddPort("ORVI5", "COM5");
  AddIpServer("lab", "10.1.2.3", "DADI");
  // The window must be shown and laid out before the item rectangles can be read. The test also
  // waits for the search to end so the tree is not rebuilt under it.
  Frame().resize(800, 500);
  Frame().show();
  QTest::qWait(20);
  WaitSearchEnd();
  Tree().VirtualPorts()->setExpanded(true);

  std::vector<std::string> shown;
  auto read_menu = [&shown] {
    QWidget* popup = QApplication::activePopupWidget();
    if (popup == nullptr) return;
    for (QAction* a : popup->actions()) shown.push_back(a->text().toStdString());
    popup->close();
  };
  QTreeWidgetItem* port = Tree().VirtualPorts()->child(0);
  const QRect cell = Tree().visualItemRect(port);
  // The menu blocks while it is open, so a delayed timer reads the active popup's actions and
  // closes it.
  QTimer::singleShot(50, read_menu);
  // A point 30 pixels into the cell lands on the port's label. The click makes the port current
  // and opens the port menu, whose Delete entry names the port.
  Tree().ShowContextMenuAt(QPoint(cell.left() + 30, cell.center().y()));
  EXPECT_EQ(shown, (std::vector<std::string>{"UnMap Port", "&Delete COM5...", "&Properties..."}));
  EXPECT_EQ(Tree().currentItem(), port);

  // Beside the label, and on the indentation, nothing opens and the caret stays.
  shown.clear();
  QTreeWidgetItem* folder = Tree().IpServers();
  QTimer::singleShot(50, read_menu);
  // Two clicks that should open nothing: one near the cell's right edge, past the label, and one 8
  // pixels left of the folder, on the indentation. The 80 ms wait lets the armed timer fire; it
  // finds no popup.
  Tree().ShowContextMenuAt(QPoint(cell.right() - 2, cell.center().y()));
  Tree().ShowContextMenuAt(QPoint(Tree().visualItemRect(folder).left() - 8,
                                  Tree().visualItemRect(folder).center().y()));
  QTest::qWait(80);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(Tree().currentItem(), port);

  const QRect folder_cell = Tree().visualItemRect(Tree().VirtualPorts());
  QTimer::singleShot(50, read_menu);
  Tree().ShowContextMenuAt(QPoint(folder_cell.left() + 30, folder_cell.center().y()));
  EXPECT_EQ(shown, (std::vector<std::string>{"&Add Port...", "&Delete All Ports..."}));
}

// The fixture has two ports, with COM7 already mapped by a direct record, and a VORI server "lab"
// with the single line PORT01. Each test starts with that server selected and its line row marked.
class LineMappingTest : public TreeListTest {
 protected:
  void SetUp() override {
    TreeListTest::SetUp();
    AddPort("ORVI5", "COM5");
    AddPort("ORVI7", "COM7");
    AddIpServer("lab", "10.1.2.3", "VORI");
    SeedMapping("COM7", "IP|Raw|4001|1|????????|????????|????????|????????|2|10.1.2.3");
    net_.server_lines["lab"] = {{MakeLine("lab", "PORT", "PORT01")}, "VORI", 1};
    ASSERT_TRUE(Tree().Rebuild());
    Tree().SelectItem(Tree().IpServers()->child(0));
    ASSERT_EQ(List().RowCount(), 1);
    List().SetSelectionMark(0);
  }
  // Presses "Map" on the "Map To Port" dialog once it is up; records the port it offered.
  void MapWhenAsked() {
    // Scheduled with zero delay so that it runs inside the Map To Port dialog's modal loop. It
    // saves the port the dialog preselected, chooses Telnet on port 2023, and presses Map.
    QTimer::singleShot(0, [this] {
      auto* dialog = qobject_cast<MapToPortDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      asked_ = true;
      offered_ = dialog->PortList()->currentText().toStdString();
      dialog->Telnet()->setChecked(true);
      dialog->PortField()->setText("2023");
      dialog->MapButton()->click();
    });
  }
  bool asked_ = false;
  std::string offered_;
};

// The submenu starts with the new-port entry, then a separator, recorded as "|", then every
// existing port. COM7 is checked, recorded with a trailing "*", because it already has a mapping.
TEST_F(LineMappingTest, LineMenuOffersTheExistingPortsCheckedWhenMapped) {
  QMenu menu;
  QMenu* sub = List().BuildLineMenu(menu, 0);
  EXPECT_EQ(menu.actions()[0]->text().toStdString(), "Map PORT01 to Virtual Port");
  std::vector<std::string> entries;
  for (QAction* a : sub->actions()) {
    entries.push_back(a->isSeparator() ? "|" : a->text().toStdString() + (a->isChecked() ? "*" : ""));
  }
  EXPECT_EQ(entries, (std::vector<std::string>{"New Virtual Port...", "|", "COM5", "COM7*"}));
}

TEST_F(LineMappingTest, ChoosingAPortMapsTheLineThroughMapToPort) {
  AddDefaultLogin({"????????", "????????", "demo", "pw"});
  MapWhenAsked();
  List().MapLineByMenuChoice(0, "COM5");
  EXPECT_TRUE(asked_);
  // A line with an authentication text maps with kind '0' and the server's saved login.
  common::MappingRecord record;
  // A return of 0 means the record for COM5 was read. Its fields show what the dialog and the
  // default login supplied.
  ASSERT_EQ(common::ReadMappingRecord("COM5", common::MappingReader::kConsole, &record), 0);
  EXPECT_EQ(offered_, "COM5");
  EXPECT_EQ(record.map_kind, '0');
  EXPECT_EQ(std::string(record.protocol), "Telnet");
  EXPECT_EQ(std::string(record.port_number), "2023");
  EXPECT_EQ(std::string(record.server_name), "lab");
  EXPECT_EQ(std::string(record.specific_line), "PORT01");
  EXPECT_EQ(std::string(record.general_line), "PORT");
  EXPECT_EQ(std::string(record.login_name), "demo");
}

// Rejecting the new-port dialog writes no mapping value, which Get reports as "<absent>". The port
// branch also stays unchanged.
TEST_F(LineMappingTest, NewVirtualPortCancelledMapsNothing) {
  QTimer::singleShot(0, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
  });
  List().MapLineByMenuChoice(0, "New Virtual Port...");
  EXPECT_EQ(Get(common::kProductKeyPath, "COM5"), "<absent>");
  EXPECT_EQ(Children(Tree().VirtualPorts()), (std::vector<std::string>{"COM5", "COM7"}));
}

TEST_F(LineMappingTest, ADropOnAPortsTextMapsAndEveryDropEndsOnVirtualPorts) {
  // The drag state is filled in directly, without a real mouse drag. Its fields give the server
  // kind and name, then the specific line, the general line, and the authentication text.
  Frame().Drag() = DragState{true, kServerKindIp, "lab", "PORT01", "PORT", "Enable"};
  MapWhenAsked();
  Tree().DropLine(Tree().VirtualPorts()->child(0));
  EXPECT_TRUE(asked_);
  common::MappingRecord record;
  ASSERT_EQ(common::ReadMappingRecord("COM5", common::MappingReader::kConsole, &record), 0);
  EXPECT_EQ(std::string(record.specific_line), "PORT01");
  EXPECT_FALSE(Frame().Drag().dragging);
  // After a successful drop the drag flag is cleared. The tree moves to "Virtual Ports" and the
  // list shows ports.
  EXPECT_EQ(Tree().currentItem(), Tree().VirtualPorts());
  EXPECT_EQ(List().Content(), ListContent::kPorts);

  // Let go anywhere else over the tree: nothing is mapped, the drag ends the same way.
  Tree().SelectItem(Tree().IpServers()->child(0));
  Frame().Drag() = DragState{true, kServerKindIp, "lab", "PORT01", "PORT", "Enable"};
  asked_ = false;
  MapWhenAsked();
  // A null target stands for a release anywhere other than a port. It maps nothing but still ends
  // the drag on "Virtual Ports".
  Tree().DropLine(nullptr);
  QApplication::processEvents();
  EXPECT_FALSE(asked_);
  EXPECT_FALSE(Frame().Drag().dragging);
  EXPECT_EQ(Tree().currentItem(), Tree().VirtualPorts());
}

TEST_F(LineMappingTest, OnlyAPortsTextTakesADrop) {
  Frame().resize(800, 500);
  Frame().show();
  WaitSearchEnd();
  QTest::qWait(50);
  WaitSearchEnd();
  Tree().VirtualPorts()->setExpanded(true);
  QTreeWidgetItem* port = Tree().VirtualPorts()->child(0);
  const QRect cell = Tree().visualItemRect(port);
  ASSERT_FALSE(cell.isEmpty());
  // This x lands halfway across the drawn "COM5" text. The other probes hit the icon at 4 pixels
  // in and the blank area past the label. Neither of those, nor any point on the folder row,
  // counts as a port label.
  const int text_x = cell.left() + 16 + 6 + Tree().fontMetrics().horizontalAdvance("COM5") / 2;
  EXPECT_EQ(Tree().PortLabelAt(QPoint(text_x, cell.center().y())), port);
  EXPECT_EQ(Tree().PortLabelAt(QPoint(cell.left() + 4, cell.center().y())), nullptr) << "icon";
  EXPECT_EQ(Tree().PortLabelAt(QPoint(cell.right() - 2, cell.center().y())), nullptr) << "beyond";
  const QRect folder = Tree().visualItemRect(Tree().VirtualPorts());
  EXPECT_EQ(Tree().PortLabelAt(QPoint(folder.left() + 40, folder.center().y())), nullptr);
}

}  // namespace
}  // namespace orvi::console::testing
