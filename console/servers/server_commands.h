#pragma once
// The server commands' own work, for the frame to call from its command slots. Each shows its
// dialog or question modally and says what the frame does next (search, images, status text);
// the frame knows the tree, the list and the search, these functions do not. UI thread.

#include <string>

#include "console/servers/server_login_attempt.h"

class QWidget;

namespace orvi::console {

struct ConsoleServices;

// Add IP Server: shows the dialog. The frame searches afterwards whatever the dialog's result.
void RunAddIpServer(ConsoleServices& services, QWidget* parent);

// Delete IP Server: asks, then deletes the server's IP server entry (a server without one, found
// by discovery, changes nothing). False when the user said No: no search follows.
bool RunDeleteIpServer(ConsoleServices& services, QWidget* parent, const std::string& server_name);

struct ServerLoginOutcome {
  LoginState state = LoginState::kUndecided;
  bool no_login_needed = false;
};

// Login: the Server Login dialog for the server (an empty name opens it without a server).
ServerLoginOutcome RunServerLogin(ConsoleServices& services, QWidget* parent,
                                  const std::string& server_name, NetworkKind kind);

// "Default Login..." and "Delete IP Server Details".
void RunDefaultLogin(ConsoleServices& services, QWidget* parent);
void RunDeleteServerLogins(QWidget* parent);

}  // namespace orvi::console
