/*
 * Keeps the left tree and turns each selection into list content. Rebuild creates the fixed
 * skeleton, then refills the ports branch from the port keys and the IP servers branch from the
 * stored server list; AddServer adds discovered servers later. The currentItemChanged signal, a
 * repeated click and SelectItem all lead to HandleSelection, which fills the LineList, sets the
 * frame's enable flags, address text and status. Items store only their image in a custom role. An
 * item's kind comes from comparing it and its parent with the five folder pointers, so each branch
 * refill must reset its pointer and drop selected_ when it was inside the deleted branch. A line
 * drag started by the list ends in DropLine through the frame's DragState.
 */
#include "console/views/server_tree.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QCursor>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>

#include "common/ip_server_list.h"
#include "common/mapping_record_store.h"
#include "common/port_keys.h"
#include "console/app/command_table.h"
#include "console/app/main_frame.h"
#include "console/ports/line_mapping.h"
#include "console/ports/port_commands.h"
#include "console/servers/search.h"
#include "console/servers/server_list.h"
#include "console/ui/message_boxes.h"
#include "console/views/address_path.h"
#include "console/views/command_flags.h"
#include "console/views/icons.h"
#include "console/views/line_list.h"
#include "console/views/list_rows.h"

namespace orvi::console {
namespace {

// The TreeImage is stored as an int under this role by SetImage and read back by ImageOf, which
// lets an item report its icon state without any other per-item data.
constexpr int kImageRole = Qt::UserRole + 1;

// Ports as the branch refill reads them (20 bytes of DosDevices) and as the port list does (10).
constexpr common::PortKeySizes kTreePortKeys{common::kConsolePortKeyNameBufferChars,
                                             common::kConsoleDosDevicesBytes};
constexpr common::PortKeySizes kListPortKeys{common::kConsolePortKeyNameBufferChars, 10};

// Sets the busy cursor for as long as the object lives; the destructor restores it on every exit
// from the scope. Qt stacks override cursors, so nested use also unwinds correctly.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

ServerTree::ServerTree(MainFrame& frame, QWidget* parent) : QTreeWidget(parent), frame_(frame) {
  setAccessibleName("Servers and Ports");
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setMouseTracking(true);
  setAcceptDrops(true);
  setDropIndicatorShown(false);
  // This covers both keyboard and mouse caret moves. A null current item, which clear() can
  // produce, is ignored.
  connect(this, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
            if (current != nullptr) HandleSelection(current);
          });
  connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
    // A click on the item that already was the caret shows its content again.
    if (item == currentItem() && item == current_at_press_) HandleSelection(item);
  });
}

void ServerTree::mousePressEvent(QMouseEvent* event) {
  // Records the caret before the base class moves it. itemClicked can then tell a click on the
  // existing caret, which must refill, from a first click that currentItemChanged has already
  // handled.
  current_at_press_ = currentItem();
  QTreeWidget::mousePressEvent(event);
}

QTreeWidgetItem* ServerTree::AddItem(QTreeWidgetItem* parent, const QString& text,
                                     TreeImage image, bool sorted) {
  auto* item = new QTreeWidgetItem(QStringList{text});
  SetImage(item, image);
  if (parent == nullptr) {
    addTopLevelItem(item);
    return item;
  }
  // Unsorted items are appended. Sorted ones go before the first child whose text is greater,
  // ignoring case: children "alpha", "Delta" with "charlie" gives position 1. Equal texts land
  // after the existing ones.
  int at = parent->childCount();
  if (sorted) {
    for (int i = 0; i < parent->childCount(); ++i) {
      if (QString::compare(parent->child(i)->text(0), text, Qt::CaseInsensitive) > 0) {
        at = i;
        break;
      }
    }
  }
  parent->insertChild(at, item);
  return item;
}

void ServerTree::SetImage(QTreeWidgetItem* item, TreeImage image) {
  if (item == nullptr) return;
  item->setIcon(0, TreeIcon(image));
  item->setData(0, kImageRole, static_cast<int>(image));
  // The accessible description carries the image's state in words, for readers that cannot see the
  // icon.
  item->setData(0, Qt::AccessibleDescriptionRole,
                QString::fromUtf8(TreeImageDescription(image).data(),
                                  static_cast<int>(TreeImageDescription(image).size())));
}

TreeImage ServerTree::ImageOf(const QTreeWidgetItem* item) const {
  return item == nullptr ? TreeImage::kTopRoot
                         : static_cast<TreeImage>(item->data(0, kImageRole).toInt());
}

bool ServerTree::Rebuild() {
  selected_ = nullptr;
  {
    // The rebuild's own selection changes are not the user's.
    QSignalBlocker block(this);
    // clear() deletes every item. Blocking signals keeps currentItemChanged from running
    // HandleSelection on items that are being destroyed.
    clear();
  }
  // These pointers would dangle after clear(), and KindOf compares against them, so they are reset
  // before anything else reads them.
  top_root_ = ag_servers_ = ipx_servers_ = ip_servers_ = virtual_ports_ = nullptr;
  QSignalBlocker block(this);
  top_root_ = AddItem(nullptr, kTopRootText, TreeImage::kTopRoot, false);
  ag_servers_ = AddItem(top_root_, kAgServersText, TreeImage::kAgServers, false);
  virtual_ports_ = AddItem(top_root_, kVirtualPortsText, TreeImage::kVirtualPorts, false);
  ipx_servers_ = AddItem(ag_servers_, kIpxServersText, TreeImage::kIpxServers, false);
  ip_servers_ = AddItem(ag_servers_, kIpServersText, TreeImage::kIpServers, false);
  if (top_root_ == nullptr || ag_servers_ == nullptr || ipx_servers_ == nullptr ||
      ip_servers_ == nullptr) {
    frame_.Services().boxes.Show(this, "Fatal Error\nClick OK to close Application", "",
                                 MessageButtons::kOk, MessageIcon::kError);
    // The quit is queued so it runs only after this call returns to the event loop; the false
    // return lets the caller stop as well.
    QMetaObject::invokeMethod(qApp, &QApplication::quit, Qt::QueuedConnection);
    return false;
  }
  RefillPorts();
  RefillIpServers();
  return true;
}

void ServerTree::RefillPorts() {
  if (top_root_ == nullptr) return;
  QSignalBlocker block(this);
  // Deleting the folder also deletes its children, so a selection anywhere in this branch would
  // leave selected_ dangling and is dropped.
  const bool was_selected = selected_ != nullptr && (selected_ == virtual_ports_ ||
                                                     selected_->parent() == virtual_ports_);
  delete virtual_ports_;
  if (was_selected) selected_ = nullptr;
  // Re-added as the top root's last child, which keeps it after "AG Servers", where Rebuild put
  // it.
  virtual_ports_ = AddItem(top_root_, kVirtualPortsText, TreeImage::kVirtualPorts, false);
  common::EnumPortKeys(kTreePortKeys, [this](const char*, const char* dos_devices) {
    AddItem(virtual_ports_, QString::fromLatin1(dos_devices), TreeImage::kVirtualPorts, true);
    return true;
  });
}

void ServerTree::RefillIpServers() {
  if (ag_servers_ == nullptr) return;
  QSignalBlocker block(this);
  const bool was_selected =
      selected_ != nullptr && (selected_ == ip_servers_ || selected_->parent() == ip_servers_);
  delete ip_servers_;
  if (was_selected) selected_ = nullptr;
  // Re-added after "IPX Servers", the same order as Rebuild. Stored servers keep the list's order
  // and are not sorted, unlike AddServer.
  ip_servers_ = AddItem(ag_servers_, kIpServersText, TreeImage::kIpServers, false);
  const int n = common::EnumIpServerEntries(
      common::IpServerListSizes{common::kServiceIpListNameBufferChars,
                                common::kConsoleIpListDataBytes},
      [this](const common::IpServerEntry& entry) {
        AddItem(ip_servers_, QString::fromLatin1(entry.name), TreeImage::kServerFound, false);
        return true;
      });
  // Only a negative count leaves the folder collapsed; zero entries still expands it.
  if (n >= 0) ip_servers_->setExpanded(true);
}

QTreeWidgetItem* ServerTree::AddServer(int server_kind, const std::string& name) {
  // Any kind other than kServerKindIp is treated as IPX.
  QTreeWidgetItem* folder = server_kind == kServerKindIp ? ip_servers_ : ipx_servers_;
  if (folder == nullptr) return nullptr;
  QSignalBlocker block(this);
  return AddItem(folder, QString::fromStdString(name), TreeImage::kServerFound, true);
}

QTreeWidgetItem* ServerTree::FindServer(int server_kind, const std::string& name) const {
  QTreeWidgetItem* folder = server_kind == kServerKindIp ? ip_servers_ : ipx_servers_;
  if (folder == nullptr) return nullptr;
  const QString text = QString::fromStdString(name);
  // The match is exact and case-sensitive, while AddItem sorts ignoring case, so "Srv" and "srv"
  // count as different servers here.
  for (int i = 0; i < folder->childCount(); ++i) {
    if (folder->child(i)->text(0) == text) return folder->child(i);
  }
  return nullptr;
}

// The fixed folders are matched by pointer first, then direct children by parent. Deeper items and
// other children of the top root give kNone.
TreeItemKind ServerTree::KindOf(const QTreeWidgetItem* item) const {
  if (item == nullptr) return TreeItemKind::kNone;
  if (item == top_root_) return TreeItemKind::kTopRoot;
  if (item == ag_servers_) return TreeItemKind::kAgServers;
  if (item == ip_servers_) return TreeItemKind::kIpServersFolder;
  if (item == ipx_servers_) return TreeItemKind::kIpxServersFolder;
  if (item == virtual_ports_) return TreeItemKind::kVirtualPorts;
  const QTreeWidgetItem* parent = item->parent();
  if (parent == nullptr) return TreeItemKind::kNone;
  if (parent == ip_servers_) return TreeItemKind::kIpServer;
  if (parent == ipx_servers_) return TreeItemKind::kIpxServer;
  if (parent == virtual_ports_) return TreeItemKind::kPort;
  return TreeItemKind::kNone;
}

void ServerTree::SelectItem(QTreeWidgetItem* item) {
  if (item == nullptr) return;
  // setCurrentItem on the item that is already current emits no change signal, so the handling is
  // called directly to refresh the list.
  if (currentItem() == item) {
    HandleSelection(item);
  } else {
    setCurrentItem(item);
  }
}

std::string ServerTree::PathOf(QTreeWidgetItem* item) const {
  std::vector<std::string> path;
  // Texts are collected root first. A server gives the top root's text, "AG Servers", "IP Servers"
  // and then the server's name.
  for (QTreeWidgetItem* i = item; i != nullptr; i = i->parent()) {
    path.insert(path.begin(), i->text(0).toStdString());
  }
  return AddressPath(LocalHostName(), path);
}

void ServerTree::HandleSelection(QTreeWidgetItem* item) {
  // The flag drops any call made while handling is already running, for example through signals
  // from Fill or the frame; it does not defer it.
  if (item == nullptr || handling_) return;
  handling_ = true;
  selected_ = item;
  const TreeItemKind kind = KindOf(item);
  const bool searching = frame_.SearchInProgress();
  LineList* list = frame_.List();
  bool port_mapped = false;
  switch (kind) {
    case TreeItemKind::kTopRoot:
      list->Fill(TopRootFolders());
      break;
    case TreeItemKind::kAgServers:
      list->Fill(AgServersFolders());
      break;
    case TreeItemKind::kIpServer:
    case TreeItemKind::kIpxServer:
      // While a search runs, selecting a server or server folder leaves the list as it is; only
      // the flags, address and status below change.
      if (!searching) {
        ShowServerLines(item, kind == TreeItemKind::kIpServer ? kServerKindIp : kServerKindIpx);
      }
      break;
    case TreeItemKind::kPort: {
      ShowPorts(item);
      // Column 1 ("Discovery") is empty only in an unmapped port's row, so this is true exactly
      // when the single port has a mapping record.
      port_mapped = list->RowCount() > 0 && !list->Text(0, 1).isEmpty();
      break;
    }
    case TreeItemKind::kVirtualPorts:
      ShowPorts(nullptr);
      break;
    case TreeItemKind::kIpServersFolder:
      if (!searching) {
        list->ShowSearching();
        frame_.SetStatusText("Searching...");
        ShowIpServerList(frame_);
      }
      break;
    case TreeItemKind::kIpxServersFolder:
      if (!searching) {
        list->ShowSearching();
        frame_.SetStatusText("Searching...");
        ShowIpxServerList(frame_);
      }
      break;
    case TreeItemKind::kNone:
      break;
  }
  frame_.SetFlags(FlagsForTreeSelection(kind, searching, port_mapped, frame_.Flags()));
  frame_.SetAddressText(QString::fromStdString(PathOf(item)));
  // Every selection ends with the idle status, replacing the "Searching..." text set for the
  // duration of the calls above.
  frame_.SetStatusText(kIdleStatus);
  list->ShowSearchAnimation(false);
  frame_.UpdateCommandUi();
  handling_ = false;
}

void ServerTree::ShowServerLines(QTreeWidgetItem* item, int server_kind) {
  LineList* list = frame_.List();
  list->ShowSearching();
  frame_.SetStatusText("Searching...");
  const std::string name = item->text(0).toStdString();
  Norvane& net = frame_.Services().norvane;
  // Buffers start zeroed. For an IPX server the protocol text stays empty, which is not the DADI
  // text, and login_needed stays 0, so the list shows an "Authentication" column reading
  // "Disable".
  LineRecord lines[kMaxLines] = {};
  char protocol[kProtocolTextSize] = {};
  int login_needed = 0;
  int count = 0;
  {
    // The wait cursor covers only the library calls and is restored before the list is filled.
    WaitCursor wait;
    if (server_kind == kServerKindIp) {
      uint32_t address = 0;
      // A name missing from the stored list is queried with address 0; the name is still passed
      // along.
      if (common::LookupIpServerAddress(name.c_str(), &address) != 0) address = 0;
      count = net.ListIpServerLines(address, name.c_str(), lines, protocol, &login_needed);
    } else {
      count = net.ListIpxServerLines(name.c_str(), lines);
    }
  }
  // Stored only after the query, so SelectedServerName reports the server whose lines the list now
  // shows.
  selected_server_kind_ = server_kind;
  selected_server_name_ = name;
  list->Fill(LineListFill(lines, count, FieldText(protocol), login_needed));
}

void ServerTree::ShowPorts(QTreeWidgetItem* only_port) {
  ListFill fill;
  fill.content = ListContent::kPorts;
  fill.columns = PortColumns();
  auto add = [&fill](const std::string& name) {
    common::MappingRecord record;
    const bool mapped =
        common::ReadMappingRecord(name.c_str(), common::MappingReader::kConsole, &record) == 0;
    fill.rows.push_back(PortRow(name, mapped ? &record : nullptr));
  };
  if (only_port != nullptr) {
    add(only_port->text(0).toStdString());
  } else {
    common::EnumPortKeys(kListPortKeys, [&add](const char*, const char* dos_devices) {
      add(dos_devices);
      return true;
    });
  }
  frame_.List()->Fill(fill);
}

QRect ServerTree::LabelRect(QTreeWidgetItem* item) const {
  const QRect cell = visualItemRect(item);
  const int icon = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
  // The label starts after the icon plus a 6-pixel gap and is 6 pixels wider than the text. A cell
  // at x 20 with 16-pixel icons and 50-pixel text gives x 42 with width 56, so the right edge is
  // 97.
  const int left = cell.left() + icon + 6;
  return QRect(left, cell.top(), fontMetrics().horizontalAdvance(item->text(0)) + 6,
               cell.height());
}

bool ServerTree::OnIconOrLabel(QTreeWidgetItem* item, const QPoint& pos) const {
  if (item == nullptr) return false;
  const QRect cell = visualItemRect(item);
  // Points in the row to the right of the label do not count, so the empty rest of a row opens no
  // menu.
  return cell.contains(pos) && pos.x() <= LabelRect(item).right();
}

QTreeWidgetItem* ServerTree::PortLabelAt(const QPoint& pos) const {
  QTreeWidgetItem* item = itemAt(pos);
  if (item == nullptr || KindOf(item) != TreeItemKind::kPort) return nullptr;
  return LabelRect(item).contains(pos) ? item : nullptr;
}

void ServerTree::DropLine(QTreeWidgetItem* port) {
  // The drag state is copied and cleared first, so it is empty afterwards whether or not a mapping
  // runs.
  DragState drag = frame_.Drag();
  frame_.Drag() = DragState{};
  if (port != nullptr && drag.dragging) {
    LineToMap line;
    line.network = drag.server_kind;
    line.server_name = drag.server_name;
    line.specific_name = drag.specific_name;
    line.general_name = drag.general_name;
    line.authentication = drag.authentication;
    RunMapLineToPort(&frame_, frame_.Services(), line, port->text(0).toStdString(),
                     drag.authentication.empty() ? '1' : '0');
  }
  // SelectItem refreshes even when "Virtual Ports" is already current, so the list shows the new
  // mapping.
  SelectItem(virtual_ports_);
}

void ServerTree::dragEnterEvent(QDragEnterEvent* event) {
  // Only drags the frame started itself, carrying the line MIME format, are accepted; other drags
  // are refused here.
  if (frame_.Drag().dragging && event->mimeData()->hasFormat(kLineMimeType)) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void ServerTree::dragMoveEvent(QDragMoveEvent* event) {
  QTreeWidgetItem* port = frame_.Drag().dragging ? PortLabelAt(event->position().toPoint())
                                                 : nullptr;
  if (port == nullptr) {
    event->ignore();
    return;
  }
  // Hovering over a port's label selects it, which runs the selection handling and shows that
  // port's row while the drag goes on.
  if (currentItem() != port) SelectItem(port);
  event->acceptProposedAction();
}

void ServerTree::dropEvent(QDropEvent* event) {
  // The drop is accepted anywhere; off a port label, DropLine receives null and only clears the
  // drag state and selects "Virtual Ports".
  event->acceptProposedAction();
  DropLine(PortLabelAt(event->position().toPoint()));
}

void ServerTree::ShowContextMenuAt(const QPoint& pos) {
  QTreeWidgetItem* item = itemAt(pos);
  // A point off an item's icon or label opens no menu and leaves the selection unchanged.
  if (!OnIconOrLabel(item, pos)) return;
  SelectItem(item);
  const TreeItemKind kind = KindOf(item);
  const bool ports_exist = virtual_ports_ != nullptr && virtual_ports_->childCount() > 0;
  const auto entries = TreeContextMenu(kind, item->text(0).toStdString(), ports_exist);
  if (entries.empty()) return;
  QMenu menu(this);
  menu.setAccessibleName("Tree Menu");
  for (const MenuEntry& e : entries) {
    QAction* a = menu.addAction(QString::fromStdString(e.text));
    const Command command = e.command;
    // The frame is the connection's context, so the action runs the command on the frame; the
    // actions are destroyed with the menu after exec returns.
    connect(a, &QAction::triggered, &frame_, [this, command] {
      // The frame receives the command; the enable flags do not apply here.
      frame_.RunCommand(command);
    });
  }
  menu.exec(QCursor::pos());
}

void ServerTree::contextMenuEvent(QContextMenuEvent* event) {
  // A keyboard-requested menu uses the mouse position rather than the caret's, so it appears only
  // when the pointer rests on an item's icon or label.
  ShowContextMenuAt(event->reason() == QContextMenuEvent::Mouse ? event->pos()
                                                                : viewport()->mapFromGlobal(
                                                                      QCursor::pos()));
}

QString ServerTree::TooltipFor(QTreeWidgetItem* item) {
  if (item == nullptr) return {};
  const TreeItemKind kind = KindOf(item);
  const std::string name = item->text(0).toStdString();
  if (kind == TreeItemKind::kIpServer && !frame_.SearchInProgress()) {
    uint32_t address = 0;
    if (common::LookupIpServerAddress(name.c_str(), &address) != 0) {
      address = frame_.Search().Addresses().IpAddress(frame_.Services().norvane, name).value_or(0);
    }
    return QString::fromStdString(DottedNetworkText(address));
  }
  if (kind == TreeItemKind::kIpxServer && !frame_.SearchInProgress()) {
    auto address = frame_.Search().Addresses().IpxAddressOf(frame_.Services().norvane, name);
    // An IPX server with no known address gets an empty tip, which viewportEvent turns into hiding
    // the tooltip.
    if (!address) return {};
    return QString::fromStdString(IpxAddressText(address->network, address->node));
  }
  return item->text(0);
}

bool ServerTree::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    QTreeWidgetItem* item = itemAt(help->pos());
    const QString tip = TooltipFor(item);
    if (tip.isEmpty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(help->globalPos(), tip, viewport(), visualItemRect(item));
    }
    // Every tooltip event is consumed here, so the base class never shows its own tooltip.
    return true;
  }
  return QTreeWidget::viewportEvent(event);
}

}  // namespace orvi::console
