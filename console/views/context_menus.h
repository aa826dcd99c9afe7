#pragma once
// The entries of the tree's and the list's context menus for each kind of item or row, in their
// order. Pure: the views turn them into menus; the frame receives the chosen command.

#include <string>
#include <string_view>
#include <vector>

#include "console/views/item_kinds.h"

namespace orvi::console {

// The frame's commands; each has one slot on the frame.
enum class Command {
  kSearch,
  kDefaultLogin,
  kAddIpServer,
  kDeleteIpServer,
  kLogin,
  kServerProperties,
  kExit,
  kAddNewPort,
  kDeleteAllPorts,
  kDeletePort,
  kMapPort,
  kUnmapPort,
  kPortProperties,
  kDeleteServerLoginDetail,
  kToggleToolbar,
  kToggleStatusBar,
  kLargeIcons,
  kSmallIcons,
  kListStyle,
  kDetails,
  kArrange,
  kOneLevelUp,
  kOnlyTree,
  kOnlyList,
  kNormalView,
  kHelpTopics,
  kHomePage,
  kAbout,
  kContextMenuKey,
  kRefresh,
  kOpen,
  kContextHelp,
  kHelp,
  kNextPane,
  kPreviousPane,
};

struct MenuEntry {
  std::string text;
  Command command;
};

// The tree's menu for an item of `kind` with text `text`. `ports_exist`: "Virtual Ports" has
// at least one child.
std::vector<MenuEntry> TreeContextMenu(TreeItemKind kind, std::string_view text, bool ports_exist);

// The list's menu for a row of port or server content (lines have their own COM menu, folders
// none). `selected` is the tree's selected item.
std::vector<MenuEntry> ListContextMenu(TreeItemKind selected, std::string_view text);

// "Map %s to Virtual Port" for a line's menu.
std::string MapLineMenuTitle(std::string_view specific_name);

}  // namespace orvi::console
