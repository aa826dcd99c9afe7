// The frame's vocabulary and its enable rules, offscreen.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenuBar>
#include <QSplitter>
#include <QToolBar>

#include "console/app/command_table.h"
#include "tests/console/console_fixture.h"

namespace orvi::console::testing {
namespace {

using FrameTest = ConsoleTest;

// Lists a menu's entries by their texts, with each separator as |, so order and separators are
// checked in one comparison.
std::vector<std::string> EntryTexts(QMenu* menu) {
  std::vector<std::string> texts;
  for (QAction* a : menu->actions()) texts.push_back(a->isSeparator() ? "|" : a->text().toStdString());
  return texts;
}

TEST_F(FrameTest, MenusHoldTheirEntriesInOrderWithTheirShortcutTexts) {
  QMenuBar* bar = Frame().menuBar();
  std::vector<std::string> titles;
  for (QAction* a : bar->actions()) titles.push_back(a->text().toStdString());
  // These are the menu bar's titles in order; the loop below relies on the same order to find each
  // menu.
  EXPECT_EQ(titles, (std::vector<std::string>{"&Servers", "&Port Setup", "&View", "&Help"}));

  // Texts keep their mnemonic ampersands and the shortcut after a tab. They must match to the
  // character, including the space after the tab in the Search entry.
  const std::vector<std::vector<std::string>> expected = {
      {"Search\t Ctrl+S", "Default Login...", "Add &IP Server...\tCtrl+I", "&Delete IP Server...",
       "&Login...\tCtrl+L", "P&roperties\tAlt+Enter", "E&xit\tAlt+X"},
      {"&Add New Port...\tCtrl+A", "Delete A&ll Ports", "&Delete Port\tCtrl+D",
       "&Map Port\tCtrl+M", "&UnmapPort\tCtrl+U", "Port P&roperties\tCtrl+Enter",
       "Delete IP Server Details"},
      {"&Toolbar", "&Status Bar", "Lar&ge Icons", "S&mall Icons", "&List", "&Details",
       "One Level &Up\tBackspace", "Only T&ree", "Only L&ist", "&Normal View\tCtrl+N"},
      {"&Help Topics", "Halvar Systems Home Page", "&About ORVI2000..."}};
  for (size_t i = 0; i < expected.size(); ++i) {
    // The streamed title names the menu whose entries differ.
    EXPECT_EQ(EntryTexts(bar->actions()[static_cast<int>(i)]->menu()), expected[i]) << titles[i];
  }
}

TEST_F(FrameTest, KeysReachTheirCommands) {
  struct Row {
    const char* keys;
    Command command;
  };
  const Row rows[] = {
      {"Ctrl+A", Command::kAddNewPort},      {"Ctrl+D", Command::kDeletePort},
      {"Ctrl+I", Command::kAddIpServer},     {"Ctrl+L", Command::kLogin},
      {"Ctrl+M", Command::kMapPort},         {"Ctrl+N", Command::kNormalView},
      {"Ctrl+S", Command::kSearch},          {"Ctrl+U", Command::kUnmapPort},
      {"Backspace", Command::kOneLevelUp},   {"F1", Command::kHelp},
      {"Shift+F1", Command::kContextHelp},   {"Shift+F10", Command::kContextMenuKey},
      {"F5", Command::kRefresh},             {"F6", Command::kNextPane},
      {"Shift+F6", Command::kPreviousPane},  {"Return", Command::kOpen},
      {"Ctrl+Return", Command::kPortProperties}, {"Alt+Return", Command::kServerProperties},
      {"Alt+X", Command::kExit},
  };
  // An action may carry more than one shortcut; each listed key only needs to be among them.
  for (const Row& row : rows) {
    EXPECT_TRUE(Frame().ActionFor(row.command)->shortcuts().contains(QKeySequence(row.keys)))
        << row.keys;
  }
}

// Status tips and tooltips are compared exactly, with trailing spaces and spelling as they stand.
TEST_F(FrameTest, PromptsAndTooltipsComeFromTheCommandStrings) {
  QAction* search = Frame().ActionFor(Command::kSearch);
  EXPECT_EQ(search->statusTip().toStdString(), "Search for AG Servers ");
  EXPECT_EQ(search->toolTip().toStdString(), "Search Servers");
  EXPECT_EQ(Frame().ActionFor(Command::kAddNewPort)->statusTip().toStdString(),
            "Add New Virutal Port ");
  EXPECT_EQ(Frame().ActionFor(Command::kMapPort)->statusTip().toStdString(),
            "Map Line To  Virtual Port ");
}

TEST_F(FrameTest, MainToolbarHoldsItsButtonsAndSeparatorsInOrder) {
  QToolBar* bar = Frame().findChild<QToolBar*>("MainToolbar");
  ASSERT_NE(bar, nullptr);
  std::string layout;
  // Builds one string from each button's tooltip followed by a comma, with each separator as |.
  // Some tooltips start with a space, and the expected text keeps it.
  for (QAction* a : bar->actions()) {
    if (a->isSeparator()) {
      layout += "|";
    } else {
      layout += a->toolTip().toStdString() + ",";
    }
  }
  EXPECT_EQ(layout,
            "Search Servers,| Add IP Server,Delete IP Server,| Login,Properties,|Add Port,"
            "Delete All Ports,Delete Port,Map Port,UnMap Port,Port Properties,|Large Icons,"
            "Small Icons,List,Details,|Up,List Only,Normal,Tree Only,|About,Help,");
  QToolBar* home = Frame().findChild<QToolBar*>("HomePageToolbar");
  ASSERT_NE(home, nullptr);
  ASSERT_EQ(home->actions().size(), 1);
  // The home page button is the same action object that ActionFor returns for the command.
  EXPECT_EQ(home->actions()[0], Frame().ActionFor(Command::kHomePage));
}

TEST_F(FrameTest, EachFlagEnablesExactlyItsCommands) {
  struct Row {
    const char* name;
    CommandFlags flags;
    std::vector<Command> enabled;
  };
  // Builds flags from a default CommandFlags with one field set by the given setter, so each row
  // differs from none in one flag only.
  auto with = [](auto setter) {
    CommandFlags f;
    setter(f);
    return f;
  };
  const Row rows[] = {
      {"none", {}, {}},
      {"add IP server", with([](CommandFlags& f) { f.add_ip_server = true; }),
       {Command::kAddIpServer}},
      {"delete IP server", with([](CommandFlags& f) { f.delete_ip_server = true; }),
       {Command::kDeleteIpServer}},
      {"login/properties", with([](CommandFlags& f) { f.server_login_properties = true; }),
       {Command::kLogin, Command::kServerProperties}},
      {"port delete/properties", with([](CommandFlags& f) { f.port_delete_properties = true; }),
       {Command::kDeletePort, Command::kPortProperties}},
      {"map", with([](CommandFlags& f) { f.map = true; }), {Command::kMapPort}},
      {"unmap", with([](CommandFlags& f) { f.unmap = true; }), {Command::kUnmapPort}},
  };
  // These are the eight commands governed by some flag; each is checked in every row.
  const Command flagged[] = {Command::kAddIpServer, Command::kDeleteIpServer, Command::kLogin,
                             Command::kServerProperties, Command::kDeletePort,
                             Command::kPortProperties, Command::kMapPort, Command::kUnmapPort};
  for (const Row& row : rows) {
    Frame().SetFlags(row.flags);
    for (Command c : flagged) {
      // Enabled is expected just when the row lists the command. For the login/properties row,
      // Login and Properties should be on and the other six off.
      const bool want =
          std::find(row.enabled.begin(), row.enabled.end(), c) != row.enabled.end();
      EXPECT_EQ(Frame().ActionFor(c)->isEnabled(), want)
          << row.name << ": " << TextOf(c).menu_text;
    }
    // Commands without a flag stay enabled.
    EXPECT_TRUE(Frame().ActionFor(Command::kAddNewPort)->isEnabled()) << row.name;
    EXPECT_TRUE(Frame().ActionFor(Command::kDeleteAllPorts)->isEnabled()) << row.name;
    EXPECT_TRUE(Frame().ActionFor(Command::kDefaultLogin)->isEnabled()) << row.name;
  }
}

TEST_F(FrameTest, SearchEntryShowsLogonInProgressWithACheckWhileSearching) {
  QAction* search = Frame().ActionFor(Command::kSearch);
  Frame().SetSearchInProgress(true);
  EXPECT_EQ(search->text().toStdString(), "Logon in Progress");
  EXPECT_TRUE(search->isChecked());
  EXPECT_TRUE(search->isEnabled());
  // Refresh and Search only beep now.
  Frame().OnRefresh();
  Frame().OnSearch();
  EXPECT_EQ(beeper_.tones, (std::vector<orvi::testing::RecordingBeeper::Tone>{{800, 0}, {800, 0}}));
  EXPECT_TRUE(net_.calls.empty());
  // Ending the search restores the Search text, with its tab and shortcut, and clears the check.
  Frame().SetSearchInProgress(false);
  EXPECT_EQ(search->text().toStdString(), "Search\t Ctrl+S");
  EXPECT_FALSE(search->isChecked());
}

TEST_F(FrameTest, ListStyleEntriesCarryARadioMarkOnTheCurrentStyle) {
  const std::pair<Command, ListStyle> styles[] = {{Command::kLargeIcons, ListStyle::kLargeIcons},
                                                  {Command::kSmallIcons, ListStyle::kSmallIcons},
                                                  {Command::kListStyle, ListStyle::kList},
                                                  {Command::kDetails, ListStyle::kReport}};
  for (const auto& [command, style] : styles) {
    // Triggering an entry sets the list's style and moves the single check mark to that entry.
    Frame().ActionFor(command)->trigger();
    EXPECT_EQ(List().Style(), style);
    for (const auto& [other, other_style] : styles) {
      EXPECT_EQ(Frame().ActionFor(other)->isChecked(), other == command);
    }
    // Arrange is enabled only for the two icon styles, so it goes off for List and Details.
    const bool icons = style == ListStyle::kLargeIcons || style == ListStyle::kSmallIcons;
    EXPECT_EQ(Frame().ActionFor(Command::kArrange)->isEnabled(), icons);
  }
}

TEST_F(FrameTest, LayoutsSetTheTreeColumn) {
  // The frame is sized and shown so the splitter lays out real widths. The search is run to its
  // end before the layouts are switched.
  Frame().resize(900, 500);
  Frame().show();
  SearchToEnd();
  QSplitter* splitter = Frame().Splitter();
  Frame().OnOnlyList();
  EXPECT_EQ(splitter->sizes()[0], 0);
  Frame().OnOnlyTree();
  EXPECT_EQ(splitter->sizes()[1], 0);
  Frame().OnNormalView();
  // Normal view gives the tree column a width of 200 again after Only List had set it to zero.
  EXPECT_EQ(splitter->sizes()[0], 200);
}

TEST_F(FrameTest, OneLevelUpIsDisabledOnlyOnTheTopRoot) {
  // The tree's fixed items must exist before the rows below can select them.
  ASSERT_TRUE(Tree().Rebuild());
  struct Row {
    const char* name;
    QTreeWidgetItem* item;
    bool enabled;
  };
  const Row rows[] = {{"top root", Tree().TopRoot(), false},
                      {"AG Servers", Tree().AgServers(), true},
                      {"Virtual Ports", Tree().VirtualPorts(), true},
                      {"IP Servers", Tree().IpServers(), true}};
  for (const Row& row : rows) {
    Tree().SelectItem(row.item);
    EXPECT_EQ(Frame().ActionFor(Command::kOneLevelUp)->isEnabled(), row.enabled) << row.name;
  }
  // From IP Servers, up goes to AG Servers and then to the top root. A further step at the top
  // root stays there.
  Tree().SelectItem(Tree().IpServers());
  Frame().OnOneLevelUp();
  EXPECT_EQ(Tree().currentItem(), Tree().AgServers());
  Frame().OnOneLevelUp();
  EXPECT_EQ(Tree().currentItem(), Tree().TopRoot());
  Frame().OnOneLevelUp();
  EXPECT_EQ(Tree().currentItem(), Tree().TopRoot());
}

}  // namespace
}  // namespace orvi::console::testing
