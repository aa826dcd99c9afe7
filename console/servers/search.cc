/*
 * Runs one search on the UI thread: rebuilds the tree, runs IP and IPX discovery, records the
 * found names in the address cache, adds them to the tree, and starts a login worker for each
 * server whose protocol text is not kServerTypeVori. Workers' start and finish reports arrive
 * through the reporter's queued signals and update the status text, the beep and the server's
 * image.
 */
#include "console/servers/search.h"

#include <QApplication>
#include <QTreeWidgetItem>

#include "common/ip_server_list.h"
#include "common/login_store.h"
#include "console/app/main_frame.h"
#include "console/ui/beeper.h"
#include "console/ui/message_boxes.h"
#include "console/views/line_list.h"
#include "console/views/server_tree.h"

namespace orvi::console {

SearchController::SearchController(MainFrame& frame)
    : frame_(frame),
      pool_(std::make_unique<LoginWorkerPool>(frame.Services().norvane, &reporter_)) {
  // Queued, so the slots run on this object's thread even though workers emit from their own
  // threads.
  connect(&reporter_, &LoginReporter::loginStarted, this, &SearchController::OnLoginStarted,
          Qt::QueuedConnection);
  connect(&reporter_, &LoginReporter::loginFinished, this, &SearchController::OnLoginFinished,
          Qt::QueuedConnection);
}

SearchController::~SearchController() { ShutdownWorkers(0); }

int SearchController::ShutdownWorkers(int bound_ms) { return pool_->Shutdown(bound_ms); }

void SearchController::Run() {
  ServerTree* tree = frame_.Tree();
  LineList* list = frame_.List();
  Norvane& net = frame_.Services().norvane;

  list->ShowSearching();
  frame_.SetStatusText("Searching...");
  // A failed rebuild returns with the list and status already showing a search, and with no
  // discovery run.
  if (!tree->Rebuild()) return;

  char ip_names[kMaxServers][kServerNameSize] = {};
  char ip_types[kMaxServers][kServerTypeSize] = {};
  char ipx_names[kMaxServers][kServerNameSize] = {};
  {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ip_count_ = net.DiscoverIpServers(ip_names, ip_types);
    ipx_count_ = net.DiscoverIpxServers(ipx_names);
    QApplication::restoreOverrideCursor();
  }
  discovered_ip_ = ReadDiscovered(ip_names, ip_types, ip_count_);
  const std::vector<DiscoveredServer> discovered_ipx = ReadDiscovered(ipx_names, nullptr, ipx_count_);
  addresses_.Reset();
  for (const DiscoveredServer& s : discovered_ip_) addresses_.AddDiscoveredIp(s.name);
  for (const DiscoveredServer& s : discovered_ipx) addresses_.AddDiscoveredIpx(s.name);

  for (const DiscoveredServer& s : discovered_ip_) {
    // An IP name already in the tree after the rebuild gets one message box per name and is not
    // added twice; IPX names are added without this check.
    if (tree->FindServer(kServerKindIp, s.name) != nullptr) {
      frame_.Services().boxes.Show(&frame_, DuplicateServerMessage(s.name), "",
                                   MessageButtons::kOk, MessageIcon::kNone);
      continue;
    }
    tree->AddServer(kServerKindIp, s.name);
  }
  for (const DiscoveredServer& s : discovered_ipx) tree->AddServer(kServerKindIpx, s.name);

  for (QTreeWidgetItem* item :
       {tree->TopRoot(), tree->AgServers(), tree->IpServers(), tree->IpxServers()}) {
    item->setExpanded(true);
  }
  tree->SelectItem(tree->TopRoot());

  frame_.SetSearchInProgress(true);
  // Clear runs before any new worker starts, so Started() counts only this search's workers.
  pool_->Clear();
  frame_.StartSearchTimer();

  for (int kind : {kServerKindIp, kServerKindIpx}) {
    QTreeWidgetItem* folder = kind == kServerKindIp ? tree->IpServers() : tree->IpxServers();
    for (int i = 0; i < folder->childCount(); ++i) {
      QTreeWidgetItem* item = folder->child(i);
      LoginJob job;
      job.kind = kind;
      job.server_name = item->text(0).toStdString();
      char configured[common::kIpServerEntryBytes] = {};
      // has_entry is true only when the IP server list returns 0 for this name, and only then does
      // ServerProtocolText get the configured text.
      const bool has_entry = common::ReadIpServerProtocol(job.server_name.c_str(), configured,
                                                          sizeof configured) == 0;
      const std::string configured_text = configured;
      const std::string protocol = ServerProtocolText(job.server_name, discovered_ip_,
                                                      has_entry ? &configured_text : nullptr);
      common::GetServerLogin(job.server_name.c_str(), &job.login);
      if (protocol == kServerTypeVori) {
        tree->SetImage(item, TreeImage::kServerNoLogin);
        continue;
      }
      pool_->Start(std::move(job));
    }
  }
}

void SearchController::OnLoginStarted(int, QString server_name) {
  frame_.SetStatusText(QString("Login : %1...\t ").arg(server_name));
}

void SearchController::OnLoginFinished(int kind, QString server_name, int result) {
  ServerTree* tree = frame_.Tree();
  QTreeWidgetItem* item = tree->FindServer(kind, server_name.toStdString());
  if (item == nullptr) return;  // the tree was rebuilt meanwhile
  // Exactly two result codes count as success; any other code shows a failure image and the low
  // beep.
  const bool success = result == kLoginAccepted || result == kLoginAcceptedMarked;
  if (success) {
    frame_.SetStatusText(QString("Login : %1:Success").arg(server_name));
    frame_.Services().beeper.Beep(3000, 0);
  } else {
    frame_.SetStatusText(QString("Login : %1:Failure").arg(server_name));
    frame_.Services().beeper.Beep(800, 0);
  }
  tree->SetImage(item, success ? TreeImage::kServerLoggedIn : TreeImage::kServerLoginFailed);
}

}  // namespace orvi::console
