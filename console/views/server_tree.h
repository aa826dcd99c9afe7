#pragma once
// The left pane: the fixed items ("ORVI for Windows 2000", "AG Servers" with "IPX Servers" and
// "IP Servers", "Virtual Ports"), the servers of the store and of discovery, and the ports of the
// store. Selecting an item fills the list, sets the command-enable flags and writes the address
// bar. Items hold no data: an item's kind follows from its parent. UI thread only.

#include <QTreeWidget>
#include <string>

#include "console/views/item_kinds.h"

namespace orvi::console {

class MainFrame;

class ServerTree : public QTreeWidget {
  Q_OBJECT

 public:
  explicit ServerTree(MainFrame& frame, QWidget* parent = nullptr);

  // The skeleton and both branches from the store. False (after the fatal message) when the
  // skeleton cannot be built.
  bool Rebuild();
  void RefillPorts();
  void RefillIpServers();

  // A discovered server, sorted among its folder's children, image "found".
  QTreeWidgetItem* AddServer(int server_kind, const std::string& name);
  // The first child of the server kind's folder with exactly this text; null when none.
  QTreeWidgetItem* FindServer(int server_kind, const std::string& name) const;
  void SetImage(QTreeWidgetItem* item, TreeImage image);
  TreeImage ImageOf(const QTreeWidgetItem* item) const;

  TreeItemKind KindOf(const QTreeWidgetItem* item) const;
  QTreeWidgetItem* TopRoot() const { return top_root_; }
  QTreeWidgetItem* AgServers() const { return ag_servers_; }
  QTreeWidgetItem* IpServers() const { return ip_servers_; }
  QTreeWidgetItem* IpxServers() const { return ipx_servers_; }
  QTreeWidgetItem* VirtualPorts() const { return virtual_ports_; }

  // The item the selection handling last ran for, and the server last selected.
  QTreeWidgetItem* Selected() const { return selected_; }
  TreeItemKind SelectedKind() const { return KindOf(selected_); }
  int SelectedServerKind() const { return selected_server_kind_; }
  const std::string& SelectedServerName() const { return selected_server_name_; }

  // Makes the item the caret; the selection handling runs (again, when it already was).
  void SelectItem(QTreeWidgetItem* item);
  // Runs the selection handling for the caret.
  void HandleSelection(QTreeWidgetItem* item);
  // The context menu of the item under `pos` (viewport coordinates), if the point is on its
  // icon or label.
  void ShowContextMenuAt(const QPoint& pos);
  // Tooltip text of an item.
  QString TooltipFor(QTreeWidgetItem* item);
  // True when `pos` (viewport coordinates) lies on the item's icon or label.
  bool OnIconOrLabel(QTreeWidgetItem* item, const QPoint& pos) const;
  // The port whose text (not its icon) lies under `pos`: where a dragged line may be dropped.
  QTreeWidgetItem* PortLabelAt(const QPoint& pos) const;
  // The end of a line's drag over the tree: on a port's text, "Map To Port" for that port and
  // the line of the frame's drag state; in every case the drag ends with "Virtual Ports" selected.
  void DropLine(QTreeWidgetItem* port);

 protected:
  bool viewportEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const QString& text, TreeImage image,
                           bool sorted);
  void ShowServerLines(QTreeWidgetItem* item, int server_kind);
  void ShowPorts(QTreeWidgetItem* only_port);
  std::string PathOf(QTreeWidgetItem* item) const;
  QRect LabelRect(QTreeWidgetItem* item) const;

  MainFrame& frame_;
  QTreeWidgetItem* top_root_ = nullptr;
  QTreeWidgetItem* ag_servers_ = nullptr;
  QTreeWidgetItem* ipx_servers_ = nullptr;
  QTreeWidgetItem* ip_servers_ = nullptr;
  QTreeWidgetItem* virtual_ports_ = nullptr;
  QTreeWidgetItem* selected_ = nullptr;
  QTreeWidgetItem* current_at_press_ = nullptr;
  int selected_server_kind_ = 0;
  std::string selected_server_name_;
  bool handling_ = false;
};

}  // namespace orvi::console
