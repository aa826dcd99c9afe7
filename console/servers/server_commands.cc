/*
 * Runs each server command's modal dialog or question and hands back only what the frame needs
 * afterwards. The dialogs do the storing and logging in themselves, and nothing here is kept
 * between calls.
 */
#include "console/servers/server_commands.h"

#include "common/ip_server_list.h"
#include "console/servers/add_ip_server_dialog.h"
#include "console/servers/default_login_dialog.h"
#include "console/servers/delete_server_login_dialog.h"
#include "console/servers/server_login_dialog.h"
#include "console/ui/console_services.h"
#include "console/ui/message_boxes.h"

namespace orvi::console {

void RunAddIpServer(ConsoleServices& services, QWidget* parent) {
  AddIpServerDialog dialog(services, parent);
  dialog.exec();
}

bool RunDeleteIpServer(ConsoleServices& services, QWidget* parent, const std::string& server_name) {
  // Any answer but Yes returns false before anything is deleted. That includes a Yes/No box closed
  // without a button, which QtMessageBoxes reports as No.
  if (services.boxes.Show(parent, "Do you really want to delete this server from the list ?", "",
                          MessageButtons::kYesNo, MessageIcon::kQuestion) != MessageAnswer::kYes) {
    return false;
  }
  // A missing entry is no error: the server came from discovery and the search finds it again.
  common::DeleteIpServerEntry(server_name.c_str());
  return true;
}

ServerLoginOutcome RunServerLogin(ConsoleServices& services, QWidget* parent,
                                  const std::string& server_name, NetworkKind kind) {
  ServerLoginDialog dialog(services, server_name, kind, parent);
  dialog.exec();
  // The outcome is read once exec returns. The dialog ends after each attempt, so this is the last
  // attempt's state, or kUndecided when the user closed the dialog without logging in.
  return {dialog.login_state(), dialog.no_login_needed()};
}

void RunDefaultLogin(ConsoleServices& services, QWidget* parent) {
  DefaultLoginDialog dialog(services, parent);
  dialog.exec();
}

void RunDeleteServerLogins(QWidget* parent) {
  DeleteServerLoginDialog dialog(parent);
  dialog.exec();
}

}  // namespace orvi::console
