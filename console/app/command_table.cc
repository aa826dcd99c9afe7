/*
 * Holds the console's command vocabulary as static tables, which MainFrame reads once while it
 * builds its window. It makes one QAction per CommandTexts entry, then places those actions by
 * Command through MainMenus and MainToolbar, so those two tables name commands and carry no texts.
 * Menu texts carry a '&' mnemonic and, after "\t", the shortcut shown in the menu; the keys that
 * actually work come from the keys field. The prompt string holds the status text and the tooltip,
 * split at '\n' by PromptOf and TooltipOf.
 */
#include "console/app/command_table.h"

namespace orvi::console {

const std::vector<CommandText>& CommandTexts() {
  // A function-local static is built once on first call and lives for the rest of the program, so
  // the references handed out stay valid.
  static const std::vector<CommandText> texts = {
      // "&Servers"
      {Command::kSearch, kSearchMenuText, "Search for AG Servers \nSearch Servers", {"Ctrl+S"}},
      {Command::kDefaultLogin, "Default Login...", "Set up the Default Login Name && Password", {}},
      {Command::kAddIpServer, "Add &IP Server...\tCtrl+I", "Add IP Server \n Add IP Server",
       {"Ctrl+I"}},
      {Command::kDeleteIpServer, "&Delete IP Server...", "Delete IP Server \nDelete IP Server", {}},
      {Command::kLogin, "&Login...\tCtrl+L", "Login To Server \n Login", {"Ctrl+L"}},
      {Command::kServerProperties, "P&roperties\tAlt+Enter", "Server Properties \nProperties",
       {"Alt+Return", "Alt+Enter"}},
      {Command::kExit, "E&xit\tAlt+X", "Quit the application; prompts to save documents\nExit",
       {"Alt+X"}},
      // "&Port Setup"
      {Command::kAddNewPort, "&Add New Port...\tCtrl+A", "Add New Virutal Port \nAdd Port",
       {"Ctrl+A"}},
      {Command::kDeleteAllPorts, "Delete A&ll Ports", "Delete All Ports \nDelete All Ports", {}},
      {Command::kDeletePort, "&Delete Port\tCtrl+D", "Delete Port \nDelete Port", {"Ctrl+D"}},
      {Command::kMapPort, "&Map Port\tCtrl+M", "Map Line To  Virtual Port \nMap Port", {"Ctrl+M"}},
      {Command::kUnmapPort, "&UnmapPort\tCtrl+U", "UnMap Port \nUnMap Port", {"Ctrl+U"}},
      {Command::kPortProperties, "Port P&roperties\tCtrl+Enter",
       "Virtual Port Properties \nPort Properties", {"Ctrl+Return", "Ctrl+Enter"}},
      {Command::kDeleteServerLoginDetail, "Delete IP Server Details", nullptr, {}},
      // "&View"
      {Command::kToggleToolbar, "&Toolbar", "Show or hide the toolbar\nToggle ToolBar", {}},
      {Command::kToggleStatusBar, "&Status Bar", "Show or hide the status bar\nToggle StatusBar",
       {}},
      {Command::kLargeIcons, "Lar&ge Icons", "Display items by using large icons.\nLarge Icons",
       {}},
      {Command::kSmallIcons, "S&mall Icons", "Display items by using small icons.\nSmall Icons",
       {}},
      {Command::kListStyle, "&List", "Displays items in a list.\nList", {}},
      {Command::kDetails, "&Details",
       "Displays detailed information about each item in the window.\nDetails", {}},
      {Command::kOneLevelUp, "One Level &Up\tBackspace", "Go One Level Up \nUp", {"Backspace"}},
      {Command::kOnlyTree, "Only T&ree", "View Only Tree View \nTree Only", {}},
      {Command::kOnlyList, "Only L&ist", "View Only List View \nList Only", {}},
      {Command::kNormalView, "&Normal View\tCtrl+N", "Normal View \nNormal", {"Ctrl+N"}},
      // "&Help"
      {Command::kHelpTopics, "&Help Topics", "List Help topics\nHelp Topics", {}},
      {Command::kHomePage, "Halvar Systems Home Page",
       "http://www.halvar-systems.example/\nhttp://www.halvar-systems.example/", {}},
      {Command::kAbout, "&About ORVI2000...",
       "Display program information, version number and copyright\nAbout", {}},
      // Commands without a menu entry.
      {Command::kArrange, nullptr, nullptr, {}},
      {Command::kContextMenuKey, nullptr, nullptr, {"Shift+F10"}},
      {Command::kRefresh, nullptr, nullptr, {"F5"}},
      {Command::kOpen, nullptr, nullptr, {"Return", "Enter"}},
      {Command::kContextHelp, nullptr,
       "Display help for clicked on buttons, menus and windows\nHelp", {"Shift+F1"}},
      {Command::kHelp, nullptr, nullptr, {"F1"}},
      {Command::kNextPane, nullptr, nullptr, {"F6"}},
      {Command::kPreviousPane, nullptr, nullptr, {"Shift+F6"}},
  };
  return texts;
}

const CommandText& TextOf(Command command) {
  for (const CommandText& t : CommandTexts()) {
    if (t.command == command) return t;
  }
  // The lookup is linear over the table. A command with no entry gets the first entry, kSearch's,
  // instead of an error.
  return CommandTexts().front();
}

const std::vector<MenuSpec>& MainMenus() {
  // Each entry is looked up with MainFrame::ActionFor, which uses map at(). A command listed here
  // but missing from CommandTexts would therefore throw while the menus are built.
  static const std::vector<MenuSpec> menus = {
      {"&Servers",
       {Command::kSearch, Command::kDefaultLogin, Command::kAddIpServer, Command::kDeleteIpServer,
        Command::kLogin, Command::kServerProperties, Command::kExit}},
      {"&Port Setup",
       {Command::kAddNewPort, Command::kDeleteAllPorts, Command::kDeletePort, Command::kMapPort,
        Command::kUnmapPort, Command::kPortProperties, Command::kDeleteServerLoginDetail}},
      {"&View",
       {Command::kToggleToolbar, Command::kToggleStatusBar, Command::kLargeIcons,
        Command::kSmallIcons, Command::kListStyle, Command::kDetails, Command::kOneLevelUp,
        Command::kOnlyTree, Command::kOnlyList, Command::kNormalView}},
      {"&Help", {Command::kHelpTopics, Command::kHomePage, Command::kAbout}},
  };
  return menus;
}

const std::vector<ToolbarSlot>& MainToolbar() {
  // A slot of {true} is a separator; its command keeps the kSearch default and is never read. The
  // button order is set here alone: the view buttons run Up, Only List, Normal, Only Tree, unlike
  // the View menu.
  static const std::vector<ToolbarSlot> bar = {
      {false, Command::kSearch},         {true},
      {false, Command::kAddIpServer},    {false, Command::kDeleteIpServer},
      {true},                            {false, Command::kLogin},
      {false, Command::kServerProperties}, {true},
      {false, Command::kAddNewPort},     {false, Command::kDeleteAllPorts},
      {false, Command::kDeletePort},     {false, Command::kMapPort},
      {false, Command::kUnmapPort},      {false, Command::kPortProperties},
      {true},                            {false, Command::kLargeIcons},
      {false, Command::kSmallIcons},     {false, Command::kListStyle},
      {false, Command::kDetails},        {true},
      {false, Command::kOneLevelUp},     {false, Command::kOnlyList},
      {false, Command::kNormalView},     {false, Command::kOnlyTree},
      {true},                            {false, Command::kAbout},
      {false, Command::kContextHelp},
  };
  return bar;
}

// Everything before the first '\n', or the whole prompt when there is none. For example, "Go One
// Level Up \nUp" gives "Go One Level Up " with its trailing space kept; a null prompt gives "".
std::string PromptOf(const CommandText& text) {
  if (text.prompt == nullptr) return {};
  std::string p = text.prompt;
  return p.substr(0, p.find('\n'));
}

// Everything after the first '\n'. For example, "Go One Level Up \nUp" gives "Up"; a prompt
// without '\n' is returned whole, and a null prompt gives "".
std::string TooltipOf(const CommandText& text) {
  if (text.prompt == nullptr) return {};
  std::string p = text.prompt;
  size_t nl = p.find('\n');
  return nl == std::string::npos ? p : p.substr(nl + 1);
}

}  // namespace orvi::console
