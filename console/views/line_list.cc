/*
 * The list pane shows one QStandardItemModel either in a report-style QTreeView or in a QListView
 * for the three icon styles. Both views share one selection model. Fill replaces the model's
 * content, and each change of the current row passes through FlagsForListRow into the frame's
 * flags and command UI. An event filter on both viewports opens the context menus and starts line
 * drags. A line under a selected server is mapped to a port by its COM menu, by a double click or
 * by a drag that first records the line in the frame's DragState. A "Searching..." label and a
 * busy bar sit over the views during a search.
 */
#include "console/views/line_list.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QStackedLayout>
#include <QTreeView>

#include "common/mapping_record_store.h"
#include "common/port_keys.h"
#include "console/app/main_frame.h"
#include "console/ports/line_mapping.h"
#include "console/ports/line_menu_ports.h"
#include "console/ports/port_commands.h"
#include "console/views/command_flags.h"
#include "console/views/context_menus.h"
#include "console/views/icons.h"
#include "console/views/server_tree.h"

namespace orvi::console {
namespace {

// Column 0 keeps the row's ListImage as an int under this role, so ImageOf can read it back to
// draw the drag image.
constexpr int kImageRole = Qt::UserRole + 1;

}  // namespace

LineList::LineList(MainFrame& frame, QWidget* parent) : QWidget(parent), frame_(frame) {
  setAccessibleName("Line List Pane");
  report_ = new QTreeView(this);
  report_->setAccessibleName("Line List");
  report_->setModel(&model_);
  report_->setRootIsDecorated(false);
  report_->setItemsExpandable(false);
  report_->setUniformRowHeights(true);
  report_->setAllColumnsShowFocus(true);  // full-row selection
  report_->setSelectionMode(QAbstractItemView::SingleSelection);
  report_->setSelectionBehavior(QAbstractItemView::SelectRows);
  report_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  report_->header()->setStretchLastSection(false);
  report_->header()->setSectionsMovable(false);

  icons_ = new QListView(this);
  icons_->setAccessibleName("Line List");
  icons_->setModel(&model_);
  // The icon view uses the report's selection model, so the current row stays the same when the
  // style switches; SelectionMark and SetSelectionMark read only the report's model for that
  // reason.
  icons_->setSelectionModel(report_->selectionModel());
  icons_->setSelectionMode(QAbstractItemView::SingleSelection);
  icons_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Adjust lays the items out again whenever the view is resized.
  icons_->setResizeMode(QListView::Adjust);  // auto-arrange

  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->addWidget(report_);
  stack_->addWidget(icons_);
  stack_->setCurrentWidget(report_);

  // Both viewports are filtered because either view may be showing; eventFilter handles presses
  // and moves only on the active one.
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(report_),
                                  static_cast<QAbstractItemView*>(icons_)}) {
    view->viewport()->installEventFilter(this);
    connect(view, &QAbstractItemView::doubleClicked, this, [this] { OnDoubleClick(); });
  }
  // Only the report's selection model is connected; since the icon view shares it, row changes
  // from either view arrive here. An invalid current index, as after model_.clear(), is ignored.
  connect(report_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) {
            if (current.isValid()) OnRowChanged(current.row());
          });

  searching_ = new QLabel(" Searching...     ", this);
  searching_->setAccessibleName("Searching...");
  searching_->setAutoFillBackground(true);
  QPalette pal = searching_->palette();
  pal.setColor(QPalette::WindowText, QColor(0, 0, 255));
  // Blue text over the button colour, with the background filled, so the label covers the rows
  // beneath it.
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));
  searching_->setPalette(pal);
  searching_->hide();

  animation_ = new QProgressBar(this);
  animation_->setAccessibleName("Search Animation");
  // A range of 0 to 0 makes the bar show a busy indicator that moves with no updates from code.
  animation_->setRange(0, 0);  // runs by itself while shown
  animation_->setTextVisible(false);
  animation_->setFixedSize(32, 32);
  animation_->hide();
}

void LineList::Fill(const ListFill& fill) {
  // Filling hides the searching label but leaves the animation as it is.
  searching_->hide();
  // clear() drops rows, columns and header labels; the current index becomes invalid, which the
  // row-change handler ignores.
  model_.clear();
  content_ = fill.content;
  QStringList headers;
  for (const ListColumn& c : fill.columns) headers << QString::fromStdString(c.header);
  model_.setColumnCount(static_cast<int>(fill.columns.size()));
  model_.setHorizontalHeaderLabels(headers);
  for (const ListRow& row : fill.rows) {
    QList<QStandardItem*> items;
    for (size_t i = 0; i < fill.columns.size(); ++i) {
      // A row with fewer values than columns gets empty cells; values beyond the column count are
      // dropped.
      auto* item = new QStandardItem(
          i < row.columns.size() ? QString::fromStdString(row.columns[i]) : QString());
      item->setEditable(false);
      // Only column 0 carries the icon, the image role and the accessible description.
      if (i == 0) {
        item->setIcon(ListIcon(row.image));
        item->setData(static_cast<int>(row.image), kImageRole);
        const auto words = ListImageDescription(row.image, fill.content);
        item->setData(QString::fromUtf8(words.data(), static_cast<int>(words.size())),
                      Qt::AccessibleDescriptionRole);
      }
      items << item;
    }
    model_.appendRow(items);
  }
  // Widths are set on the report view only; the icon views have no columns.
  for (size_t i = 0; i < fill.columns.size(); ++i) {
    report_->setColumnWidth(static_cast<int>(i), fill.columns[i].width);
  }
}

int LineList::RowCount() const { return model_.rowCount(); }
int LineList::ColumnCount() const { return model_.columnCount(); }

QString LineList::Text(int row, int column) const {
  const QStandardItem* item = model_.item(row, column);
  return item == nullptr ? QString() : item->text();
}

QString LineList::HeaderText(int column) const {
  return model_.headerData(column, Qt::Horizontal).toString();
}

int LineList::ColumnWidth(int column) const { return report_->columnWidth(column); }

QString LineList::Description(int row) const {
  const QStandardItem* item = model_.item(row, 0);
  return item == nullptr ? QString() : item->data(Qt::AccessibleDescriptionRole).toString();
}

ListImage LineList::ImageOf(int row) const {
  const QStandardItem* item = model_.item(row, 0);
  // A row that does not exist reports kServer.
  return item == nullptr ? ListImage::kServer : static_cast<ListImage>(item->data(kImageRole).toInt());
}

int LineList::SelectionMark() const {
  const QModelIndex current = report_->selectionModel()->currentIndex();
  // Returns -1 when there is no current row.
  return current.isValid() ? current.row() : -1;
}

void LineList::SetSelectionMark(int row) {
  // Makes the row current and selects all of it; when the current row changes, currentRowChanged
  // runs OnRowChanged, which updates the flags.
  report_->selectionModel()->setCurrentIndex(
      model_.index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void LineList::SetStyle(ListStyle style) {
  style_ = style;
  switch (style) {
    // The report style only switches views; each icon style configures the shared QListView first
    // and then shows it below.
    case ListStyle::kReport:
      stack_->setCurrentWidget(report_);
      return;
    case ListStyle::kLargeIcons:
      icons_->setViewMode(QListView::IconMode);
      icons_->setIconSize(QSize(32, 32));
      icons_->setFlow(QListView::LeftToRight);
      icons_->setWrapping(true);
      icons_->setGridSize(QSize(96, 64));
      break;
    case ListStyle::kSmallIcons:
      icons_->setViewMode(QListView::ListMode);
      icons_->setIconSize(QSize(16, 16));
      icons_->setFlow(QListView::LeftToRight);
      icons_->setWrapping(true);
      icons_->setGridSize(QSize(140, 20));
      break;
    case ListStyle::kList:
      icons_->setViewMode(QListView::ListMode);
      icons_->setIconSize(QSize(16, 16));
      icons_->setFlow(QListView::TopToBottom);
      icons_->setWrapping(true);
      // An empty grid size turns off the fixed grid, so in list style each item takes its own
      // width.
      icons_->setGridSize(QSize());
      break;
  }
  stack_->setCurrentWidget(icons_);
}

void LineList::Arrange() {
  // Only the two icon styles are laid out again; report and list styles ignore Arrange.
  if (style_ == ListStyle::kLargeIcons || style_ == ListStyle::kSmallIcons) icons_->doItemsLayout();
}

QAbstractItemView* LineList::ActiveView() const {
  return style_ == ListStyle::kReport ? static_cast<QAbstractItemView*>(report_)
                                      : static_cast<QAbstractItemView*>(icons_);
}

void LineList::ShowSearching() {
  searching_->adjustSize();
  PlaceOverlays();
  searching_->show();
  searching_->raise();
  ShowSearchAnimation(true);
}

void LineList::ShowSearchAnimation(bool on) {
  PlaceOverlays();
  animation_->setVisible(on);
  if (on) animation_->raise();
}

bool LineList::SearchAnimationVisible() const { return !animation_->isHidden(); }
bool LineList::SearchingTextVisible() const { return !searching_->isHidden(); }

void LineList::PlaceOverlays() {
  // In report style the label sits just below the column header; the busy bar is centred in the
  // pane.
  const int header = style_ == ListStyle::kReport ? report_->header()->height() : 0;
  searching_->move(2, header + 2);
  animation_->move((width() - animation_->width()) / 2, (height() - animation_->height()) / 2);
}

void LineList::resizeEvent(QResizeEvent* event) {
  // Repositions the overlays so the busy bar stays centred after a resize.
  QWidget::resizeEvent(event);
  PlaceOverlays();
}

bool LineList::eventFilter(QObject* watched, QEvent* event) {
  QAbstractItemView* active = ActiveView();
  if (watched == active->viewport() && event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QModelIndex index = active->indexAt(mouse->position().toPoint());
    // A right-button press or a press on empty space sets -1, so no drag can start from it.
    press_row_ = mouse->button() == Qt::LeftButton && index.isValid() ? index.row() : -1;
    press_pos_ = mouse->position().toPoint();
  }
  if (watched == active->viewport() && event->type() == QEvent::MouseMove) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // A drag starts once the left button, pressed on a row, has moved at least the platform's drag
    // distance, measured as a Manhattan length, and only while the list shows lines. Example: a
    // press at (10,10) and a move to (14,17) give a length of 11.
    if ((mouse->buttons() & Qt::LeftButton) && press_row_ >= 0 && ShowsLines() &&
        (mouse->position().toPoint() - press_pos_).manhattanLength() >=
            QApplication::startDragDistance()) {
      const int row = press_row_;
      // Cleared before the drag runs so later move events cannot start a second drag from the same
      // press.
      press_row_ = -1;
      StartLineDrag(row);
      // Returning true keeps the view from also handling this move.
      return true;
    }
  }
  if (event->type() == QEvent::ContextMenu) {
    auto* menu_event = static_cast<QContextMenuEvent*>(event);
    QAbstractItemView* view = ActiveView();
    if (watched == view->viewport()) {
      const QModelIndex index = view->indexAt(menu_event->pos());
      // Only a row's icon or label opens a menu: not empty space, not the other columns.
      if (index.isValid() && index.column() == 0) {
        // The clicked row is made current first, so the menu's commands act on that row.
        SetSelectionMark(index.row());
        ShowContextMenuAt(index.row());
      }
      // The event is consumed even over empty space or other columns, so no other handler opens a
      // menu there.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void LineList::OnRowChanged(int row) {
  // Applies the row rules to the tree's current selection and then has the frame refresh its menus
  // and toolbars.
  const TreeItemKind selected = frame_.Tree()->SelectedKind();
  frame_.SetFlags(FlagsForListRow(selected, Text(row, 0).toStdString(),
                                  Text(row, 1).toStdString(), frame_.Flags()));
  frame_.UpdateCommandUi();
}

void LineList::ShowContextMenuAt(int row) {
  if (row < 0) return;
  const QString text = Text(row, 0);
  if (text.isEmpty()) return;
  const TreeItemKind selected = frame_.Tree()->SelectedKind();
  // Line rows under a selected server get the COM menu instead of the list menu.
  if (selected == TreeItemKind::kIpServer || selected == TreeItemKind::kIpxServer) {
    ShowLineMenu(row);
    return;
  }
  if (selected == TreeItemKind::kVirtualPorts || selected == TreeItemKind::kPort) {
    CommandFlags flags = frame_.Flags();
    // For a port row, Unmap follows the row's column 1 before any menu command runs.
    flags.unmap = !Text(row, 1).isEmpty();
    frame_.SetFlags(flags);
  }
  const auto entries = ListContextMenu(selected, text.toStdString());
  if (entries.empty()) return;
  QMenu menu(this);
  menu.setAccessibleName("List Menu");
  for (const MenuEntry& e : entries) {
    QAction* a = menu.addAction(QString::fromStdString(e.text));
    const Command command = e.command;
    // Passing the frame as context object ties each connection to the frame's lifetime.
    connect(a, &QAction::triggered, &frame_, [this, command] { frame_.RunCommand(command); });
  }
  // exec blocks until an entry is chosen or the menu is dismissed; the menu and its actions are
  // freed on return.
  menu.exec(QCursor::pos());
}

bool LineList::ShowsLines() const {
  const TreeItemKind selected = frame_.Tree()->SelectedKind();
  // Both conditions are needed: the content must be lines and the tree selection must be a server.
  return content_ == ListContent::kLines &&
         (selected == TreeItemKind::kIpServer || selected == TreeItemKind::kIpxServer);
}

LineToMap LineList::LineAt(int row) const {
  LineToMap line;
  line.network = frame_.Tree()->SelectedServerKind();
  line.server_name = frame_.Tree()->SelectedServerName();
  line.specific_name = Text(row, 0).toStdString();
  line.general_name = Text(row, 1).toStdString();
  // The authentication value is read only when the list has more than three columns; otherwise it
  // stays empty.
  if (ColumnCount() > 3) line.authentication = Text(row, 3).toStdString();
  return line;
}

QMenu* LineList::BuildLineMenu(QMenu& menu, int row) {
  QMenu* sub = menu.addMenu(QString::fromStdString(MapLineMenuTitle(Text(row, 0).toStdString())));
  sub->setAccessibleName("Map to Virtual Port");
  // The first entry creates a new port; the ports from ReadLineMenuPorts follow, each checked when
  // mapped.
  sub->addAction(kNewVirtualPortText);
  sub->addSeparator();
  for (const LineMenuPort& port : ReadLineMenuPorts()) {
    QAction* a = sub->addAction(QString::fromStdString(port.name));
    a->setCheckable(true);
    a->setChecked(port.mapped);
  }
  return sub;
}

void LineList::MapLineByMenuChoice(int row, const QString& choice) {
  const LineToMap line = LineAt(row);
  std::string port;
  // The choice is matched by its text. After RunAddNewPort the ports are refilled even when it is
  // cancelled; an empty name means no port was made, so nothing is mapped.
  if (choice == kNewVirtualPortText) {
    port = RunAddNewPort(&frame_, frame_.Services());
    frame_.RefillPorts();
    if (port.empty()) return;
  } else {
    port = choice.toStdString();
  }
  RunMapLineToPort(&frame_, frame_.Services(), line, port,
                   line.authentication.empty() ? '1' : '0');
}

void LineList::ShowLineMenu(int row) {
  QMenu menu(this);
  menu.setAccessibleName("Line Menu");
  BuildLineMenu(menu, row);
  QAction* chosen = menu.exec(QCursor::pos());
  // A dismissed menu returns null and nothing is mapped.
  if (chosen == nullptr) return;
  MapLineByMenuChoice(row, chosen->text());
}

void LineList::StartLineDrag(int row) {
  if (row < 0 || !ShowsLines()) return;
  const LineToMap line = LineAt(row);
  DragState& state = frame_.Drag();
  // The frame's drag state is filled before the drag runs because the MIME data carries only the
  // specific name; server kind, server name and the rest are read from the frame.
  state.dragging = true;
  state.server_kind = line.network;
  state.server_name = line.server_name;
  state.specific_name = line.specific_name;
  state.general_name = line.general_name;
  state.authentication = line.authentication;

  auto* mime = new QMimeData;
  mime->setData(kLineMimeType, QByteArray::fromStdString(line.specific_name));
  QDrag drag(this);
  drag.setMimeData(mime);
  const QString text = Text(row, 0);
  // The drag image shows the row's icon at the left and its text from x = 20; the 24 extra pixels
  // cover the icon and a gap after the text.
  QPixmap image(fontMetrics().horizontalAdvance(text) + 24, 18);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    ListIcon(ImageOf(row)).paint(&p, QRect(0, 1, 16, 16));
    p.drawText(QRect(20, 0, image.width() - 20, 18), Qt::AlignVCenter, text);
  }
  drag.setPixmap(image);
  drag.setHotSpot(QPoint(5, 17));
  // exec blocks until the drop or cancel; link is the default action.
  const Qt::DropAction result = drag.exec(Qt::LinkAction | Qt::CopyAction, Qt::LinkAction);
  // The cleanup below runs only when no target accepted the drop and the frame's state still marks
  // a drag in progress.
  if (result == Qt::IgnoreAction && frame_.Drag().dragging) {
    // Let go outside a port: nothing is mapped. Over the tree the drag still ends on
    // "Virtual Ports"; elsewhere (the list, outside the window) nothing else happens.
    ServerTree* tree = frame_.Tree();
    // The cursor's global position is mapped into the tree's viewport to tell whether the button
    // was let go over it.
    const bool over_tree = tree->viewport()->rect().contains(
        tree->viewport()->mapFromGlobal(QCursor::pos()));
    if (over_tree) {
      tree->DropLine(nullptr);
    } else {
      frame_.Drag() = DragState{};
    }
  }
}

void LineList::OnDoubleClick() {
  // A double click acts on the current row; an empty row text does nothing.
  const int row = SelectionMark();
  if (row < 0) return;
  const QString text = Text(row, 0);
  if (text.isEmpty()) return;
  ServerTree* tree = frame_.Tree();
  const TreeItemKind selected = tree->SelectedKind();
  if (selected == TreeItemKind::kIpServer || selected == TreeItemKind::kIpxServer) {
    // A line row runs Map Port; a port row opens its properties and then selects "Virtual Ports".
    frame_.RunCommand(Command::kMapPort);
    return;
  }
  if (selected == TreeItemKind::kPort) {
    frame_.RunCommand(Command::kPortProperties);
    frame_.SelectVirtualPorts();
    return;
  }
  // Any other row is taken as a child of the selected tree item, and the first child with the same
  // text is selected. Example: double-clicking "IP Servers" under "AG Servers" selects that folder
  // in the tree. With no match nothing happens.
  QTreeWidgetItem* item = tree->Selected();
  if (item == nullptr) return;
  for (int i = 0; i < item->childCount(); ++i) {
    if (item->child(i)->text(0) == text) {
      tree->SelectItem(item->child(i));
      return;
    }
  }
}

}  // namespace orvi::console
