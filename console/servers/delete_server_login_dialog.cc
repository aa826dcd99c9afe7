/*
 * Lists every login value name the store enumerates, sorted, in a multi-selection list with a
 * Select All check box. Delete removes each selected name from the store, one call per name, and
 * then closes the dialog.
 */
#include "console/servers/delete_server_login_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/login_store.h"

namespace orvi::console {

DeleteServerLoginDialog::DeleteServerLoginDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Delete Server Login Detail"));
  setObjectName(QStringLiteral("delete_server_login_dialog"));

  auto* caption = new QLabel(tr("List of Servers"));
  list_ = new QListWidget;
  list_->setObjectName(QStringLiteral("servers"));
  list_->setAccessibleName(caption->text());
  // MultiSelection lets each click toggle one row without Ctrl, so several servers can be picked
  // with the mouse alone.
  list_->setSelectionMode(QAbstractItemView::MultiSelection);
  list_->setSortingEnabled(true);
  caption->setBuddy(list_);
  // Every name is listed, whatever its length: the dialog keeps no fixed name buffer.
  common::EnumLoginValueNames(reg::kMaxValueNameChars + 1, [this](const char* name) {
    list_->addItem(QString::fromLatin1(name));
    return true;
  });
  list_->sortItems();

  select_all_ = new QCheckBox(tr("Select All"));
  select_all_->setObjectName(QStringLiteral("select_all"));
  select_all_->setAccessibleName(select_all_->text());
  // The check box only drives the list: selecting or clearing rows by hand does not change its
  // checked state.
  connect(select_all_, &QCheckBox::toggled, this, [this](bool checked) {
    if (checked) {
      list_->selectAll();
    } else {
      list_->clearSelection();
    }
  });

  auto* remove = new QPushButton(tr("Delete"));
  auto* cancel = new QPushButton(tr("Cancel"));
  remove->setObjectName(QStringLiteral("delete"));
  remove->setAccessibleName(remove->text());
  cancel->setAccessibleName(cancel->text());
  remove->setDefault(true);
  connect(remove, &QPushButton::clicked, this, &DeleteServerLoginDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &DeleteServerLoginDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(select_all_);
  buttons->addStretch(1);
  buttons->addWidget(remove);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(caption);
  layout->addWidget(list_);
  layout->addLayout(buttons);
}

// Rows are visited in sorted list order; the dialog closes once every selected name has been
// passed to DeleteServerLogin.
void DeleteServerLoginDialog::accept() {
  for (int row = 0; row < list_->count(); ++row) {
    const QListWidgetItem* item = list_->item(row);
    if (!item->isSelected()) continue;
    // Names came in through fromLatin1 and go back through toLatin1, so the store gets the same
    // bytes it enumerated.
    const QByteArray name = item->text().toLatin1();
    common::DeleteServerLogin(name.constData());
  }
  QDialog::accept();
}

}  // namespace orvi::console
