/*
 * Builds and drives the console's main window: a splitter with the server tree and the line list,
 * menus, three toolbars, an address bar and a status bar. Each command has one QAction from the
 * command table, and every trigger goes through RunCommand. RunCommand calls an On* handler and
 * then UpdateCommandUi, which recomputes enabled and checked states from flags_ (set by SetFlags),
 * the search state, the tree selection, the list style and bar visibility. Searches run in
 * SearchController. A 500 ms timer, started through StartSearchTimer, polls its workers and clears
 * the search state once none is running. The first show queues a search.
 */
#include "console/app/main_frame.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QLabel>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidgetItem>
#include <QUrl>
#include <QWhatsThis>

#include "console/app/about_dialog.h"
#include "console/app/command_table.h"
#include "console/servers/search.h"
#include "console/servers/server_properties_dialog.h"
#include "console/ui/beeper.h"
#include "console/ui/message_boxes.h"
#include "console/views/icons.h"
#include "console/views/line_list.h"
#include "console/views/list_rows.h"
#include "console/views/server_tree.h"
#include "common/ip_server_list.h"

namespace orvi::console {
namespace {

constexpr int kSearchTimerMs = 500;
constexpr int kNormalTreeWidth = 200;

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

MainFrame::MainFrame(ConsoleServices& services, QWidget* parent)
    : QMainWindow(parent), services_(services) {
  setWindowTitle(kMainCaption);
  setAccessibleName(kMainCaption);
  // Actions must exist before BuildMenus and BuildBars, which fetch them through ActionFor and
  // would throw on a missing command.
  BuildActions();

  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setAccessibleName("Splitter");
  splitter_->setChildrenCollapsible(true);
  tree_ = new ServerTree(*this, splitter_);
  list_ = new LineList(*this, splitter_);
  splitter_->addWidget(tree_);
  splitter_->addWidget(list_);
  // Stretch factors 0 and 1 keep the tree's width on resize and give all extra space to the list.
  // The initial 200:100 sizes are scaled to the splitter's real width.
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({kNormalTreeWidth, 100});
  setCentralWidget(splitter_);

  search_ = std::make_unique<SearchController>(*this);
  search_timer_ = new QTimer(this);
  search_timer_->setInterval(kSearchTimerMs);
  connect(search_timer_, &QTimer::timeout, this, &MainFrame::OnSearchTimer);

  BuildMenus();
  BuildBars();
  resize(800, 500);
  // Applies the starting flags_ so actions begin in the right enabled state; it also replaces the
  // Search action's menu text with kSearchIdleText.
  UpdateCommandUi();
}

// main has already waited for workers with a 3000 ms bound before it destroys the frame, so no
// further wait is given here.
MainFrame::~MainFrame() { search_->ShutdownWorkers(0); }

// Every table entry becomes an action registered with the window itself. Entries with a null
// menu_text, such as F5 or Shift+F10, still get an action so that their keys work. The tooltip is
// also the icon text, for toolbars that show text. For example, "Search for AG Servers \nSearch
// Servers" gives the status tip "Search for AG Servers " and the tooltip "Search Servers".
void MainFrame::BuildActions() {
  for (const CommandText& t : CommandTexts()) {
    auto* a = new QAction(this);
    if (t.menu_text != nullptr) a->setText(t.menu_text);
    const std::string prompt = PromptOf(t);
    const std::string tip = TooltipOf(t);
    if (!prompt.empty()) a->setStatusTip(Q(prompt));
    if (!tip.empty()) {
      a->setToolTip(Q(tip));
      a->setIconText(Q(tip));
    }
    QList<QKeySequence> keys;
    // Two sequences such as "Return" and "Enter" are needed because Qt tells the main Return key
    // apart from the keypad Enter key.
    for (const std::string& k : t.keys) keys << QKeySequence(Q(k));
    a->setShortcuts(keys);
    // WindowShortcut makes the keys work wherever focus is inside the main window.
    a->setShortcutContext(Qt::WindowShortcut);
    a->setIcon(CommandIcon(t.command));
    const Command command = t.command;
    connect(a, &QAction::triggered, this, [this, command] { RunCommand(command); });
    actions_[command] = a;
    addAction(a);  // shortcuts work with the menu bar or the toolbar hidden
  }
  ActionFor(Command::kSearch)->setCheckable(true);
  ActionFor(Command::kToggleToolbar)->setCheckable(true);
  ActionFor(Command::kToggleStatusBar)->setCheckable(true);
  // A QActionGroup is exclusive by default, so checking one of the four list styles unchecks the
  // others.
  auto* styles = new QActionGroup(this);
  for (Command c : {Command::kLargeIcons, Command::kSmallIcons, Command::kListStyle,
                    Command::kDetails}) {
    ActionFor(c)->setCheckable(true);
    styles->addAction(ActionFor(c));
  }
}

// Each menu re-runs UpdateCommandUi just before it opens, so its entries reflect the current
// selection. The accessible name drops the mnemonic, so "&Port Setup" becomes "Port Setup".
void MainFrame::BuildMenus() {
  for (const MenuSpec& spec : MainMenus()) {
    QMenu* menu = menuBar()->addMenu(spec.title);
    menu->setAccessibleName(QString(spec.title).remove('&'));
    for (Command c : spec.entries) menu->addAction(ActionFor(c));
    connect(menu, &QMenu::aboutToShow, this, &MainFrame::UpdateCommandUi);
  }
}

// The break after the home-page toolbar puts the address bar on a row of its own. The status label
// takes stretch 1, which pushes the three disabled indicator labels to the right edge.
void MainFrame::BuildBars() {
  main_toolbar_ = addToolBar("Main Toolbar");
  main_toolbar_->setObjectName("MainToolbar");
  main_toolbar_->setAccessibleName("Main Toolbar");
  main_toolbar_->setIconSize(QSize(16, 15));
  for (const ToolbarSlot& slot : MainToolbar()) {
    if (slot.separator) {
      main_toolbar_->addSeparator();
    } else {
      main_toolbar_->addAction(ActionFor(slot.command));
    }
  }
  home_toolbar_ = addToolBar("Home Page");
  home_toolbar_->setObjectName("HomePageToolbar");
  home_toolbar_->setAccessibleName("Home Page Toolbar");
  home_toolbar_->setIconSize(QSize(16, 16));
  home_toolbar_->addAction(ActionFor(Command::kHomePage));
  addToolBarBreak();
  address_bar_ = addToolBar("Address");
  address_bar_->setObjectName("AddressBar");
  address_bar_->setAccessibleName("Address Bar");
  address_label_ = new QLabel(address_bar_);
  // Its text is its accessible name; the description says what it is.
  address_label_->setAccessibleDescription("Address");
  address_label_->setMinimumWidth(300);
  address_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  address_bar_->addWidget(address_label_);

  status_label_ = new QLabel(kIdleStatus);
  status_label_->setAccessibleDescription("Status");
  statusBar()->addWidget(status_label_, 1);
  for (const char* indicator : {"CAP", "NUM", "SCRL"}) {
    auto* l = new QLabel(indicator);
    l->setAccessibleName(indicator);
    l->setEnabled(false);
    statusBar()->addPermanentWidget(l);
  }
  // Keeps the Toolbar check in step when the toolbar is shown or hidden by any means other than
  // the Toolbar command.
  connect(main_toolbar_, &QToolBar::visibilityChanged, this, &MainFrame::UpdateCommandUi);
}

// at() throws std::out_of_range for a command absent from CommandTexts, since only table entries
// are registered.
QAction* MainFrame::ActionFor(Command command) const { return actions_.at(command); }

void MainFrame::SetFlags(const CommandFlags& flags) {
  flags_ = flags;
  UpdateCommandUi();
}

// The counter grows only on a change from running to not running. For example, after two searches
// end the description reads "Searches ended: 2".
void MainFrame::SetSearchInProgress(bool on) {
  if (search_in_progress_ && !on) {
    // A search can begin and end between two looks of a screen reader; the count tells it.
    ++searches_ended_;
    setAccessibleDescription(QStringLiteral("Searches ended: %1").arg(searches_ended_));
  }
  search_in_progress_ = on;
  UpdateCommandUi();
}

void MainFrame::StartSearchTimer() { search_timer_->start(); }

void MainFrame::SetStatusText(const QString& text) { status_label_->setText(text); }
QString MainFrame::StatusText() const { return status_label_->text(); }
void MainFrame::SetAddressText(const QString& text) { address_label_->setText(text); }
QString MainFrame::AddressText() const { return address_label_->text(); }

// Login and Server Properties share one flag, as do Delete Port and Port Properties. The null
// checks on tree_, list_ and main_toolbar_ let this run while those are absent. In that case One
// Level Up stays enabled and the four style actions are disabled and unchecked.
void MainFrame::UpdateCommandUi() {
  ActionFor(Command::kAddIpServer)->setEnabled(flags_.add_ip_server);
  ActionFor(Command::kDeleteIpServer)->setEnabled(flags_.delete_ip_server);
  ActionFor(Command::kLogin)->setEnabled(flags_.server_login_properties);
  ActionFor(Command::kServerProperties)->setEnabled(flags_.server_login_properties);
  ActionFor(Command::kDeletePort)->setEnabled(flags_.port_delete_properties);
  ActionFor(Command::kPortProperties)->setEnabled(flags_.port_delete_properties);
  ActionFor(Command::kMapPort)->setEnabled(flags_.map);
  ActionFor(Command::kUnmapPort)->setEnabled(flags_.unmap);
  ActionFor(Command::kOneLevelUp)
      ->setEnabled(tree_ == nullptr || tree_->SelectedKind() != TreeItemKind::kTopRoot);

  QAction* search = ActionFor(Command::kSearch);
  // While a search runs the action reads kSearchBusyText and shows checked; the beep in OnSearch
  // then stops a second start.
  search->setText(search_in_progress_ ? kSearchBusyText : kSearchIdleText);
  search->setChecked(search_in_progress_);

  const bool has_list = list_ != nullptr;
  const ListStyle style = has_list ? list_->Style() : ListStyle::kReport;
  const std::pair<Command, ListStyle> styles[] = {{Command::kLargeIcons, ListStyle::kLargeIcons},
                                                  {Command::kSmallIcons, ListStyle::kSmallIcons},
                                                  {Command::kListStyle, ListStyle::kList},
                                                  {Command::kDetails, ListStyle::kReport}};
  for (const auto& [command, s] : styles) {
    ActionFor(command)->setEnabled(has_list);
    ActionFor(command)->setChecked(has_list && style == s);
  }
  // Arranging applies only to the two icon styles.
  ActionFor(Command::kArrange)
      ->setEnabled(has_list &&
                   (style == ListStyle::kLargeIcons || style == ListStyle::kSmallIcons));
  if (main_toolbar_ != nullptr) {
    // isHidden is used rather than isVisible: before the window is first shown isVisible is false
    // even for a toolbar that will be shown.
    ActionFor(Command::kToggleToolbar)->setChecked(!main_toolbar_->isHidden());
  }
  ActionFor(Command::kToggleStatusBar)->setChecked(!statusBar()->isHidden());
}

// The update after the switch covers handlers that change the selection, the list style or bar
// visibility.
void MainFrame::RunCommand(Command command) {
  switch (command) {
    case Command::kSearch: OnSearch(); break;
    case Command::kDefaultLogin: OnDefaultLogin(); break;
    case Command::kAddIpServer: OnAddIpServer(); break;
    case Command::kDeleteIpServer: OnDeleteIpServer(); break;
    case Command::kLogin: OnLogin(); break;
    case Command::kServerProperties: OnServerProperties(); break;
    case Command::kExit: OnExit(); break;
    case Command::kAddNewPort: OnAddNewPort(); break;
    case Command::kDeleteAllPorts: OnDeleteAllPorts(); break;
    case Command::kDeletePort: OnDeletePort(); break;
    case Command::kMapPort: OnMapPort(); break;
    case Command::kUnmapPort: OnUnmapPort(); break;
    case Command::kPortProperties: OnPortProperties(); break;
    case Command::kDeleteServerLoginDetail: OnDeleteServerLoginDetail(); break;
    case Command::kToggleToolbar: OnToggleToolbar(); break;
    case Command::kToggleStatusBar: OnToggleStatusBar(); break;
    case Command::kLargeIcons: OnLargeIcons(); break;
    case Command::kSmallIcons: OnSmallIcons(); break;
    case Command::kListStyle: OnListStyle(); break;
    case Command::kDetails: OnDetails(); break;
    case Command::kArrange: OnArrange(); break;
    case Command::kOneLevelUp: OnOneLevelUp(); break;
    case Command::kOnlyTree: OnOnlyTree(); break;
    case Command::kOnlyList: OnOnlyList(); break;
    case Command::kNormalView: OnNormalView(); break;
    case Command::kHelpTopics: OnHelpTopics(); break;
    case Command::kHomePage: OnHomePage(); break;
    case Command::kAbout: OnAbout(); break;
    case Command::kContextMenuKey: OnContextMenuKey(); break;
    case Command::kRefresh: OnRefresh(); break;
    case Command::kOpen: OnOpen(); break;
    case Command::kContextHelp: OnContextHelp(); break;
    case Command::kHelp: OnHelp(); break;
    case Command::kNextPane: OnNextPane(); break;
    case Command::kPreviousPane: OnPreviousPane(); break;
  }
  UpdateCommandUi();
}

// ------------------------------------------------------------------ refills

void MainFrame::RefillPorts() {
  tree_->RefillPorts();
  UpdateCommandUi();
}

void MainFrame::RefillIpServers() {
  tree_->RefillIpServers();
  UpdateCommandUi();
}

// Re-runs the tree's selection handling on the current item, which rebuilds the list for it.
// Nothing happens when no tree item is selected.
void MainFrame::RefillList() {
  if (tree_->Selected() != nullptr) tree_->HandleSelection(tree_->Selected());
}

void MainFrame::SelectVirtualPorts() { tree_->SelectItem(tree_->VirtualPorts()); }

// The tree's current item wins when it is an IP or IPX server; only then is from_tree set.
// Otherwise, when an IP or IPX servers folder is selected, the list row at the selection mark
// gives the name from column 0. In every other case the name stays empty, and callers treat that
// as no target.
ServerTarget MainFrame::ServerForCommand() const {
  ServerTarget target;
  QTreeWidgetItem* caret = tree_->currentItem();
  const TreeItemKind caret_kind = tree_->KindOf(caret);
  if (caret_kind == TreeItemKind::kIpServer || caret_kind == TreeItemKind::kIpxServer) {
    target.name = caret->text(0).toStdString();
    target.kind = caret_kind == TreeItemKind::kIpServer ? kServerKindIp : kServerKindIpx;
    target.from_tree = true;
    return target;
  }
  const TreeItemKind selected = tree_->SelectedKind();
  if (selected == TreeItemKind::kIpServersFolder || selected == TreeItemKind::kIpxServersFolder) {
    const int row = list_->SelectionMark();
    if (row >= 0) {
      target.name = list_->Text(row, 0).toStdString();
      target.kind = selected == TreeItemKind::kIpServersFolder ? kServerKindIp : kServerKindIpx;
    }
  }
  return target;
}

// ------------------------------------------------------------------ search

void MainFrame::OnSearch() {
  if (search_in_progress_) {
    services_.beeper.Beep(800, 0);
    return;
  }
  search_->Run();
}

// On each tick, while any worker still runs, the search animation is shown if it is not yet
// visible. Once all workers are done, the timer stops and the search state and status text go back
// to idle.
void MainFrame::OnSearchTimer() {
  if (search_->AnyWorkerRunning()) {
    if (!list_->SearchAnimationVisible()) list_->ShowSearchAnimation(true);
    return;
  }
  search_timer_->stop();
  list_->ShowSearchAnimation(false);
  SetSearchInProgress(false);
  SetStatusText(kIdleStatus);
}

// F5 has the same guard as OnSearch, then starts a search.
void MainFrame::OnRefresh() {
  if (search_in_progress_) {
    services_.beeper.Beep(800, 0);
    return;
  }
  OnSearch();
}

// An IP server's address comes first from the stored IP server list, where a lookup result of 0
// means found, and then from the search's resolved addresses. An IPX server's address comes only
// from the search, as network and node. With no address no dialog opens.
void MainFrame::OnServerProperties() {
  const ServerTarget target = ServerForCommand();
  if (target.name.empty()) return;
  Norvane& net = services_.norvane;
  QString address;
  if (target.kind == kServerKindIp) {
    uint32_t a = 0;
    if (common::LookupIpServerAddress(target.name.c_str(), &a) == 0) {
      address = Q(DottedNetworkText(a));
    } else if (auto resolved = search_->Addresses().IpAddress(net, target.name)) {
      address = Q(DottedNetworkText(*resolved));
    } else {
      return;
    }
  } else {
    auto resolved = search_->Addresses().IpxAddressOf(net, target.name);
    if (!resolved) return;
    address = Q(IpxAddressText(resolved->network, resolved->node));
  }
  ServerPropertiesDialog dialog(Q(target.name), address, target.kind, this);
  dialog.exec();
}

// ------------------------------------------------------------------ view

void MainFrame::OnExit() { close(); }

// setVisible(isHidden()) flips the bar, so repeated toggles alternate between shown and hidden.
void MainFrame::OnToggleToolbar() { main_toolbar_->setVisible(main_toolbar_->isHidden()); }
void MainFrame::OnToggleStatusBar() { statusBar()->setVisible(statusBar()->isHidden()); }
void MainFrame::OnLargeIcons() { list_->SetStyle(ListStyle::kLargeIcons); }
void MainFrame::OnSmallIcons() { list_->SetStyle(ListStyle::kSmallIcons); }
void MainFrame::OnListStyle() { list_->SetStyle(ListStyle::kList); }
void MainFrame::OnDetails() { list_->SetStyle(ListStyle::kReport); }
void MainFrame::OnArrange() { list_->Arrange(); }

// Nothing happens without a selection or at a top-level item, whose parent() is null.
void MainFrame::OnOneLevelUp() {
  QTreeWidgetItem* selected = tree_->Selected();
  if (selected == nullptr || selected->parent() == nullptr) return;
  tree_->SelectItem(selected->parent());
}

// The list gets the rest of the splitter's width, never below 0. For example, with a 780-pixel
// splitter, 200 gives {200, 580}; 5 gives {0, 780}, hiding the tree because children are
// collapsible.
void MainFrame::SetTreeWidth(int width) {
  const int total = splitter_->width();
  // Below the minimum of 10 the column is hidden.
  if (width < 10) width = 0;
  splitter_->setSizes({width, std::max(0, total - width)});
}

// The window's width is at least the splitter's, so total - width is 0 or less and the list gets
// 0.
void MainFrame::OnOnlyTree() { SetTreeWidth(width()); }
void MainFrame::OnOnlyList() { SetTreeWidth(0); }
void MainFrame::OnNormalView() { SetTreeWidth(kNormalTreeWidth); }

// ------------------------------------------------------------------ help and small commands

void MainFrame::OnHelpTopics() {}
void MainFrame::OnHelp() {}
// In What's This mode the next click shows the help text of the widget clicked on.
void MainFrame::OnContextHelp() { QWhatsThis::enterWhatsThisMode(); }

// Opens the maker's page in the desktop's default browser.
void MainFrame::OnHomePage() { QDesktopServices::openUrl(QUrl(kHomePageUrl)); }

void MainFrame::OnAbout() {
  AboutDialog about(this);
  about.exec();
}

// Shift+F10 places the menu at the mouse cursor, not at the focused item. The tree is used when it
// is visible and focused. Otherwise the list shows a menu only when the cursor is over a valid
// column-0 cell; that row first becomes the selection mark.
void MainFrame::OnContextMenuKey() {
  const QPoint cursor = QCursor::pos();
  if (tree_->isVisible() && tree_->hasFocus()) {
    tree_->ShowContextMenuAt(tree_->viewport()->mapFromGlobal(cursor));
    return;
  }
  QAbstractItemView* view = list_->ActiveView();
  const QModelIndex index = view->indexAt(view->viewport()->mapFromGlobal(cursor));
  if (index.isValid() && index.column() == 0) {
    list_->SetSelectionMark(index.row());
    list_->ShowContextMenuAt(index.row());
  }
}

void MainFrame::OnOpen() {
  // Return or Enter acts as a double-click only while the list's current view has focus.
  if (list_->ActiveView()->hasFocus()) list_->OnDoubleClick();
}

void MainFrame::OnNextPane() {
  if (tree_->hasFocus()) {
    list_->ActiveView()->setFocus();
  } else {
    tree_->setFocus();
  }
}

// With only two panes, moving back reaches the same pane as moving forward.
void MainFrame::OnPreviousPane() { OnNextPane(); }

// ------------------------------------------------------------------ window

void MainFrame::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // showEvent recurs whenever the window is shown again, for example after a restore; the flag
  // limits the automatic search to the first show. The zero timeout runs it after this event
  // returns.
  if (!first_shown_) {
    first_shown_ = true;
    // Every run starts with a search, once the window is up.
    QTimer::singleShot(0, this, &MainFrame::OnSearch);
  }
}

void MainFrame::closeEvent(QCloseEvent* event) {
  // Stopping the timer ends worker polling before the window closes; main then shuts the workers
  // down after the event loop returns.
  search_timer_->stop();
  QMainWindow::closeEvent(event);
}

}  // namespace orvi::console
