#pragma once
// The six command-enable flags and the rules by which the tree's and the list's selections set
// them. A command is enabled exactly when its flag is set. Pure.

#include <string_view>

#include "console/views/item_kinds.h"

namespace orvi::console {

struct CommandFlags {
  bool map = false;                      // Map Port
  bool unmap = false;                    // Unmap Port
  bool port_delete_properties = false;   // Delete Port, Port Properties
  bool server_login_properties = false;  // Login, Server Properties
  bool add_ip_server = false;            // Add IP Server
  bool delete_ip_server = false;         // Delete IP Server

  bool operator==(const CommandFlags&) const = default;
};

// The tree's selection changed to an item of `kind`. Returns the flags to set, or `current`
// unchanged where the selection leaves them alone (a server or a server folder while a search is
// in progress). `port_mapped`: the selected port has a mapping record.
CommandFlags FlagsForTreeSelection(TreeItemKind kind, bool search_in_progress, bool port_mapped,
                                   const CommandFlags& current);

// A list row changed. `selected` is the tree's selected item, `parent` its parent's kind, `text`
// column 0 of the row and `column1` its column 1 ("Discovery" for ports). Tests run in order and
// a later match overrides an earlier one; with no match the flags stay as they were.
CommandFlags FlagsForListRow(TreeItemKind selected, std::string_view text,
                             std::string_view column1, const CommandFlags& current);

}  // namespace orvi::console
