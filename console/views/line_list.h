#pragma once
// The right pane: one model shown in report style (a header and columns) or as large icons,
// small icons or a list. The tree decides the content (Fill); the list's own behaviour is its
// command-enable flags on a row change, its context menus and its double click. UI thread only.

#include <QStandardItemModel>
#include <QWidget>

#include "console/views/item_kinds.h"
#include "console/views/list_rows.h"

class QLabel;
class QListView;
class QProgressBar;
class QStackedLayout;
class QTreeView;
class QAbstractItemView;
class QMenu;

namespace orvi::console {

class MainFrame;
struct LineToMap;

// The first entry of a line's port menu.
inline constexpr char kNewVirtualPortText[] = "New Virtual Port...";

enum class ListStyle { kLargeIcons, kSmallIcons, kList, kReport };

class LineList : public QWidget {
  Q_OBJECT

 public:
  explicit LineList(MainFrame& frame, QWidget* parent = nullptr);

  // Empties the list and shows the fill's columns and rows.
  void Fill(const ListFill& fill);
  ListContent Content() const { return content_; }
  int RowCount() const;
  int ColumnCount() const;
  QString Text(int row, int column) const;
  QString HeaderText(int column) const;
  int ColumnWidth(int column) const;
  QString Description(int row) const;  // the row image's state, in words
  ListImage ImageOf(int row) const;

  // The row the selection mark is on, -1 for none.
  int SelectionMark() const;
  void SetSelectionMark(int row);

  ListStyle Style() const { return style_; }
  void SetStyle(ListStyle style);
  void Arrange();

  // " Searching...     " at the top left until the next fill; the search animation.
  void ShowSearching();
  void ShowSearchAnimation(bool on);
  bool SearchAnimationVisible() const;
  bool SearchingTextVisible() const;

  QAbstractItemView* ActiveView() const;

  // Behaviour on the current content.
  void OnRowChanged(int row);
  void ShowContextMenuAt(int row);
  void OnDoubleClick();

  // A line's menu: "Map <line> to Virtual Port" opening "New Virtual Port...", a separator and
  // the existing ports (checked when mapped). Built into `menu`; returns the submenu.
  QMenu* BuildLineMenu(QMenu& menu, int row);
  // What the line's menu does with the chosen entry's text.
  void MapLineByMenuChoice(int row, const QString& choice);
  // The line of a row with the server the tree has selected.
  LineToMap LineAt(int row) const;
  // Starts dragging a line towards a port in the tree; returns when the drag has ended.
  void StartLineDrag(int row);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PlaceOverlays();
  void ShowLineMenu(int row);
  bool ShowsLines() const;

  QPoint press_pos_;
  int press_row_ = -1;

  MainFrame& frame_;
  QStandardItemModel model_;
  QTreeView* report_ = nullptr;
  QListView* icons_ = nullptr;
  QStackedLayout* stack_ = nullptr;
  QLabel* searching_ = nullptr;
  QProgressBar* animation_ = nullptr;
  ListContent content_ = ListContent::kNone;
  ListStyle style_ = ListStyle::kReport;
};

}  // namespace orvi::console
