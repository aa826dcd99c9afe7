// The server commands of the frame: Default Login, Add and Delete IP Server, Login and Delete
// Server Login Detail. Their dialogs live in console/servers/.

#include <QTreeWidgetItem>

#include "console/app/main_frame.h"
#include "console/servers/server_commands.h"
#include "console/views/item_kinds.h"
#include "console/views/line_list.h"
#include "console/views/server_tree.h"

namespace orvi::console {

void MainFrame::OnDefaultLogin() { RunDefaultLogin(services_, this); }

void MainFrame::OnAddIpServer() {
  RunAddIpServer(services_, this);
  StartSearch();
}

void MainFrame::OnDeleteIpServer() {
  std::string name;
  QTreeWidgetItem* caret = tree_->currentItem();
  if (tree_->KindOf(caret) == TreeItemKind::kIpServer) {
    name = caret->text(0).toStdString();
  } else if (const int row = list_->SelectionMark(); row >= 0) {
    name = list_->Text(row, 0).toStdString();
  }
  if (name.empty()) return;
  if (RunDeleteIpServer(services_, this, name)) StartSearch();
}

void MainFrame::OnLogin() {
  const ServerTarget target = ServerForCommand();
  const ServerLoginOutcome outcome =
      RunServerLogin(services_, this, target.name,
                     target.kind == kServerKindIpx ? NetworkKind::kIpx : NetworkKind::kIp);
  if (target.from_tree) {
    if (const std::optional<int> image = TreeImageAfterLogin(outcome.state, outcome.no_login_needed)) {
      tree_->SetImage(tree_->currentItem(), static_cast<TreeImage>(*image));
    }
    return;
  }
  // A row of the list has no image to change: its outcome goes to the status bar instead.
  if (const std::optional<std::string> text = StatusTextAfterLogin(target.name, outcome.state)) {
    SetStatusText(QString::fromStdString(*text));
  }
}

void MainFrame::OnDeleteServerLoginDetail() { RunDeleteServerLogins(this); }

}  // namespace orvi::console
