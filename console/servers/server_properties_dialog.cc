/*
 * Lays out a read-only Properties dialog: an icon, the name, the address and the type on a General
 * tab, with one OK button. The icon and type text follow whether server_kind equals kServerKindIp;
 * any other value shows the IPX forms.
 */
#include "console/servers/server_properties_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "console/views/icons.h"
#include "console/views/item_kinds.h"

namespace orvi::console {

ServerPropertiesDialog::ServerPropertiesDialog(const QString& name, const QString& address,
                                               int server_kind, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle("Properties");
  setAccessibleName("Properties");
  auto* tabs = new QTabWidget(this);
  auto* general = new QWidget;
  auto* form = new QFormLayout(general);

  auto* icon = new QLabel;
  const bool ip = server_kind == kServerKindIp;
  // The server's own tree image is reused at 32 by 32.
  icon->setPixmap(TreeIcon(ip ? TreeImage::kIpServers : TreeImage::kIpxServers).pixmap(32, 32));
  icon->setAccessibleName(ip ? "IP Server icon" : "IPX Server icon");
  form->addRow(icon);

  auto* name_label = new QLabel("Server Name :");
  auto* name_value = new QLabel(name);
  name_value->setAccessibleName("Server Name :");
  // The buddy ties the label to its value, as the accessible name also does.
  name_label->setBuddy(name_value);
  form->addRow(name_label, name_value);

  auto* address_label = new QLabel("Address:");
  // A read-only line edit lets the address be selected without being changed.
  auto* address_value = new QLineEdit(address);
  address_value->setReadOnly(true);
  address_value->setAccessibleName("Address:");
  address_label->setBuddy(address_value);
  form->addRow(address_label, address_value);

  auto* type_label = new QLabel("Type :");
  auto* type_value = new QLabel(ip ? "IP Server" : "IPX Server");
  type_value->setAccessibleName("Type :");
  form->addRow(type_label, type_value);

  tabs->addTab(general, "General");
  // Only OK is wired to accept; closing the window goes through QDialog's reject, and neither
  // changes anything.
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs);
  layout->addWidget(buttons);
}

}  // namespace orvi::console
