/*
 * Builds the ordered entries of the tree's and the list's context menus from the selected kind and
 * the item's text. The views turn the entries into menus and pass the chosen Command to the frame.
 * An ampersand marks the entry's mnemonic letter, as Qt menus read it.
 */
#include "console/views/context_menus.h"

namespace orvi::console {
namespace {

// Example: With("&LogIn to ", "SRV1", "...") gives "&LogIn to SRV1...".
std::string With(std::string_view format_head, std::string_view name, std::string_view tail) {
  std::string text(format_head);
  text += name;
  text += tail;
  return text;
}

}  // namespace

std::vector<MenuEntry> TreeContextMenu(TreeItemKind kind, std::string_view text,
                                       bool ports_exist) {
  std::vector<MenuEntry> menu;
  const bool server = kind == TreeItemKind::kIpServer || kind == TreeItemKind::kIpxServer;
  // Items whose parent is "AG Servers" are the two server folders.
  if (kind == TreeItemKind::kTopRoot || kind == TreeItemKind::kAgServers ||
      kind == TreeItemKind::kIpServersFolder || kind == TreeItemKind::kIpxServersFolder) {
    // The top root, "AG Servers" and both server folders start their menu with the rebuild entry.
    menu.push_back({"Rebuild Server &List", Command::kSearch});
  }
  if (kind == TreeItemKind::kIpServer) {
    menu.push_back({"Delete IP Server...", Command::kDeleteIpServer});
  }
  // An IP server's menu runs Delete IP Server, LogIn, Properties; an IPX server's has no Delete
  // entry.
  if (server) menu.push_back({With("&LogIn to ", text, "..."), Command::kLogin});
  if (kind == TreeItemKind::kPort) {
    menu.push_back({"UnMap Port", Command::kUnmapPort});
    menu.push_back({With("&Delete ", text, "..."), Command::kDeletePort});
    menu.push_back({"&Properties...", Command::kPortProperties});
  }
  if (kind == TreeItemKind::kIpServersFolder) {
    menu.push_back({"&Add IP Server...", Command::kAddIpServer});
  }
  if (kind == TreeItemKind::kVirtualPorts) {
    menu.push_back({"&Add Port...", Command::kAddNewPort});
    // "Delete All Ports..." appears only when "Virtual Ports" has at least one child.
    if (ports_exist) menu.push_back({"&Delete All Ports...", Command::kDeleteAllPorts});
  }
  if (server) menu.push_back({"P&roperties", Command::kServerProperties});
  return menu;
}

std::vector<MenuEntry> ListContextMenu(TreeItemKind selected, std::string_view text) {
  std::vector<MenuEntry> menu;
  // A row with empty text gets no menu, as does a row under any kind other than the ports and the
  // server folders.
  if (text.empty()) return menu;
  if (selected == TreeItemKind::kVirtualPorts || selected == TreeItemKind::kPort) {
    menu.push_back({"UnMapPort", Command::kUnmapPort});
    menu.push_back({With("Delete ", text, ""), Command::kDeletePort});
    menu.push_back({"&Properties...", Command::kPortProperties});
  } else if (selected == TreeItemKind::kIpServersFolder ||
             selected == TreeItemKind::kIpxServersFolder) {
    menu.push_back({With("Logon to ", text, ""), Command::kLogin});
    // Only IP server rows can be deleted; IPX server rows get Logon and Properties.
    if (selected == TreeItemKind::kIpServersFolder) {
      menu.push_back({With("Delete ", text, ""), Command::kDeleteIpServer});
    }
    menu.push_back({"Properties", Command::kServerProperties});
  }
  return menu;
}

// Example: "LINE3" gives "Map LINE3 to Virtual Port".
std::string MapLineMenuTitle(std::string_view specific_name) {
  return With("Map ", specific_name, " to Virtual Port");
}

}  // namespace orvi::console
