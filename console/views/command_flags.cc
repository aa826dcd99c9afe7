/*
 * Computes the six command-enable flags, either from the kind of item selected in the tree or from
 * a changed list row. Both functions receive the current flags and return the whole set to apply,
 * which may be the current set unchanged.
 */
#include "console/views/command_flags.h"

namespace orvi::console {

CommandFlags FlagsForTreeSelection(TreeItemKind kind, bool search_in_progress, bool port_mapped,
                                   const CommandFlags& current) {
  // Default flags have every command off; each case below turns on only what it enables.
  CommandFlags f;
  switch (kind) {
    case TreeItemKind::kIpServer:
      // During a search, server items and server folders return the current flags untouched.
      if (search_in_progress) return current;
      f.server_login_properties = f.add_ip_server = f.delete_ip_server = true;
      return f;
    case TreeItemKind::kIpxServer:
      if (search_in_progress) return current;
      f.server_login_properties = true;
      return f;
    case TreeItemKind::kPort:
      f.port_delete_properties = true;
      // Unmap is enabled only when the selected port has a mapping record.
      f.unmap = port_mapped;
      return f;
    case TreeItemKind::kIpServersFolder:
      if (search_in_progress) return current;
      f.add_ip_server = true;
      return f;
    case TreeItemKind::kIpxServersFolder:
      if (search_in_progress) return current;
      return f;
    case TreeItemKind::kTopRoot:
    case TreeItemKind::kAgServers:
    case TreeItemKind::kVirtualPorts:
      return f;
    case TreeItemKind::kNone:
      // No selection, or any value outside the enum, keeps the current flags.
      return current;
  }
  return current;
}

CommandFlags FlagsForListRow(TreeItemKind selected, std::string_view text,
                             std::string_view column1, const CommandFlags& current) {
  // Starting from `current` means a row under a kind that no test below matches leaves every flag
  // as it was.
  CommandFlags f = current;
  const bool has_text = !text.empty();
  if (selected == TreeItemKind::kTopRoot) f = CommandFlags{};
  if (selected == TreeItemKind::kAgServers) {
    f = CommandFlags{};
    // Under "AG Servers" only the "IP Servers" row enables Add IP Server; any other row clears
    // every flag.
    f.add_ip_server = text == kIpServersText;
  }
  // Folder and server tests need non-empty row text; with empty text the flags stay as they were.
  if (selected == TreeItemKind::kIpServersFolder && has_text) {
    f = CommandFlags{};
    f.add_ip_server = f.delete_ip_server = f.server_login_properties = true;
  }
  if (selected == TreeItemKind::kIpxServersFolder && has_text) {
    f = CommandFlags{};
    f.server_login_properties = true;
  }
  if ((selected == TreeItemKind::kIpServer || selected == TreeItemKind::kIpxServer) && has_text) {
    f = CommandFlags{};
    f.map = true;
  }
  if ((selected == TreeItemKind::kVirtualPorts || selected == TreeItemKind::kPort) && has_text) {
    f.add_ip_server = f.delete_ip_server = f.map = f.server_login_properties = false;
    // Column 1 non-empty (the port's "Discovery" value) enables Unmap; together with the other
    // assignments here, all six flags are set.
    f.unmap = !column1.empty();
    f.port_delete_properties = true;
  }
  return f;
}

}  // namespace orvi::console
