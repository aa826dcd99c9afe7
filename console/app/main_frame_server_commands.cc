// The server commands of the frame: Default Login, Add and Delete IP Server, Login and Delete
// Server Login Detail. Their dialogs live in console/servers/.
//
// Login: ServerForCommand() names the server (and whether the caret is it, so its image follows
// the outcome: Tree()->SetImage(Tree()->currentItem(), ...)). After adding or deleting an IP
// server, StartSearch().

#include "console/app/main_frame.h"

namespace orvi::console {

void MainFrame::OnDefaultLogin() {}
void MainFrame::OnAddIpServer() {}
void MainFrame::OnDeleteIpServer() {}
void MainFrame::OnLogin() {}
void MainFrame::OnDeleteServerLoginDetail() {}

}  // namespace orvi::console
