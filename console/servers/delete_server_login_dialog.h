#pragma once
// "Delete Server Login Detail": every value of the "Defaults" key (server login entries and the
// default login, listed as "Defaults"), sorted; the selected ones are deleted without a further
// question. UI thread.

#include <QDialog>

class QCheckBox;
class QListWidget;

namespace orvi::console {

class DeleteServerLoginDialog : public QDialog {
  Q_OBJECT

 public:
  explicit DeleteServerLoginDialog(QWidget* parent = nullptr);

  QListWidget* list() const { return list_; }
  QCheckBox* select_all() const { return select_all_; }

  // "Delete": deletes every selected name, in list order.
  void accept() override;

 private:
  QListWidget* list_;
  QCheckBox* select_all_;
};

}  // namespace orvi::console
