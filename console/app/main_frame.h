#pragma once
// The console's one window: menus, the two toolbars and the address bar, the status bar, and a
// splitter with the server-and-port tree on the left and the line list on the right.
//
// Where the other parts of the console hook in:
// - Every command has one slot here (OnSearch ... OnPreviousPane); its enabled state follows the
//   six command-enable flags (Flags / SetFlags) and the rules in UpdateCommandUi.
// - The server commands (Default Login, Add/Delete IP Server, Login, Delete Server Login Detail)
//   have their bodies in main_frame_server_commands.cc, the port commands (Add New Port, Delete
//   Port, Delete All Ports, Map Port, Unmap Port, Port Properties) in main_frame_port_commands.cc:
//   fill in those files, not this one.
// - After changing the store: RefillPorts() / RefillIpServers() rebuild a tree branch,
//   RefillList() shows the selected item's content again, SelectVirtualPorts() selects the port
//   folder; StartSearch() runs Search (as after adding or deleting an IP server).
// - The selected server for Login and Properties: ServerForCommand().
// - Status pane 0: SetStatusText(). Dialogs and message boxes: Services().
// UI thread only.

#include <QMainWindow>
#include <QString>
#include <map>
#include <memory>
#include <string>

#include "console/ui/console_services.h"
#include "console/views/command_flags.h"
#include "console/views/context_menus.h"

class QAction;
class QLabel;
class QSplitter;
class QTimer;
class QToolBar;
class QTreeWidgetItem;

namespace orvi::console {

class LineList;
class SearchController;
class ServerTree;

// The line being dragged from the list onto a port in the tree.
struct DragState {
  bool dragging = false;
  int server_kind = 0;  // kServerKindIp / kServerKindIpx
  std::string server_name;
  std::string specific_name;
  std::string general_name;
  std::string authentication;  // "Enable", "Disable" or empty
};

// A server named by the tree's caret or by the list's server row.
struct ServerTarget {
  std::string name;  // empty: none
  int kind = 0;      // kServerKindIp / kServerKindIpx
  bool from_tree = false;  // the caret is the server (its image follows the Login's outcome)
};

class MainFrame : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainFrame(ConsoleServices& services, QWidget* parent = nullptr);
  ~MainFrame() override;

  ConsoleServices& Services() { return services_; }
  ServerTree* Tree() { return tree_; }
  LineList* List() { return list_; }
  SearchController& Search() { return *search_; }

  // The six command-enable flags.
  const CommandFlags& Flags() const { return flags_; }
  void SetFlags(const CommandFlags& flags);

  bool SearchInProgress() const { return search_in_progress_; }
  void SetSearchInProgress(bool on);

  void SetStatusText(const QString& text);
  QString StatusText() const;
  void SetAddressText(const QString& text);
  QString AddressText() const;

  // Branch refills from the store, and the list's content for the current selection.
  void RefillPorts();
  void RefillIpServers();
  void RefillList();
  void SelectVirtualPorts();
  void StartSearch() { OnSearch(); }

  ServerTarget ServerForCommand() const;

  DragState& Drag() { return drag_; }
  QAction* ActionFor(Command command) const;
  QSplitter* Splitter() const { return splitter_; }

  // The enabled states, checks and texts of every command, from the flags and the views.
  void UpdateCommandUi();
  // Runs a command's slot whatever its enabled state (context menus).
  void RunCommand(Command command);

 public slots:
  // &Servers
  void OnSearch();
  void OnDefaultLogin();
  void OnAddIpServer();
  void OnDeleteIpServer();
  void OnLogin();
  void OnServerProperties();
  void OnExit();
  // &Port Setup
  void OnAddNewPort();
  void OnDeleteAllPorts();
  void OnDeletePort();
  void OnMapPort();
  void OnUnmapPort();
  void OnPortProperties();
  void OnDeleteServerLoginDetail();
  // &View
  void OnToggleToolbar();
  void OnToggleStatusBar();
  void OnLargeIcons();
  void OnSmallIcons();
  void OnListStyle();
  void OnDetails();
  void OnArrange();
  void OnOneLevelUp();
  void OnOnlyTree();
  void OnOnlyList();
  void OnNormalView();
  // &Help
  void OnHelpTopics();
  void OnHomePage();
  void OnAbout();
  // No menu entry
  void OnContextMenuKey();
  void OnRefresh();
  void OnOpen();
  void OnContextHelp();
  void OnHelp();
  void OnNextPane();
  void OnPreviousPane();

  // Timer 1000: ends the search when no login worker runs.
  void OnSearchTimer();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildActions();
  void BuildMenus();
  void BuildBars();
  void StartSearchTimer();
  friend class SearchController;
  void SetTreeWidth(int width);

  ConsoleServices& services_;
  std::map<Command, QAction*> actions_;
  QSplitter* splitter_ = nullptr;
  ServerTree* tree_ = nullptr;
  LineList* list_ = nullptr;
  QToolBar* main_toolbar_ = nullptr;
  QToolBar* home_toolbar_ = nullptr;
  QToolBar* address_bar_ = nullptr;
  QLabel* address_label_ = nullptr;
  QLabel* status_label_ = nullptr;
  QTimer* search_timer_ = nullptr;
  std::unique_ptr<SearchController> search_;
  CommandFlags flags_;
  DragState drag_;
  bool search_in_progress_ = false;
  int searches_ended_ = 0;
  bool first_shown_ = false;
};

}  // namespace orvi::console
