/*
 * A dialog that adds an IP server entry from an address, a name and a RAS or VORI type. Editing
 * either field clears the status line, and Add stays disabled until a name is typed. Add checks
 * the address and the name, then looks the address up through the service. It asks before storing
 * a name that differs from the looked-up one, then writes the entry and closes. Resolve records
 * the looked-up name in resolved_name_, which Add compares against.
 */
#include "console/servers/add_ip_server_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QVBoxLayout>

#include "common/ip_server_list.h"
#include "common/registry_paths.h"
#include "common/server_names.h"
#include "console/servers/address_edit.h"
#include "console/servers/login_texts.h"
#include "console/servers/server_address_check.h"
#include "contracts/norvane.h"
#include "contracts/norvane_types.h"
#include "console/ui/beeper.h"
#include "console/ui/console_services.h"
#include "console/ui/message_boxes.h"

namespace orvi::console {
namespace {

constexpr char kInvalidAddressText[] = "Invalid Host IP Address";
constexpr char kInvalidNameText[] = "Invalid Server Name";
constexpr char kNoResponseText[] = "No response from Server";
constexpr char kNotFoundQuestion[] = "Server not found.\n Do you still want to continue ?";
constexpr char kNotAddedText[] = "Could not Add Server\nReason :Registry Error";

}  // namespace

AddIpServerDialog::AddIpServerDialog(ConsoleServices& services, QWidget* parent)
    : QDialog(parent), services_(services) {
  setWindowTitle(tr("IP server"));
  setObjectName(QStringLiteral("add_ip_server_dialog"));

  address_ = new AddressEdit(tr("IP Address:"));
  address_->setObjectName(QStringLiteral("address"));
  name_ = new QLineEdit;
  name_->setObjectName(QStringLiteral("server_name"));
  name_->setAccessibleName(tr("Server Name:"));
  // What an entry's name may hold: 24 single-byte characters, no wildcard.
  name_->setMaxLength(static_cast<int>(common::kIpServerNameMaxChars));
  name_->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[\\x20-\\x29\\x2B-\\x3E\\x40-\\x7E\\xA0-\\xFF]*")), name_));

  auto* form = new QFormLayout;
  auto* address_label = new QLabel(tr("IP Address:"));
  address_label->setBuddy(address_);
  auto* name_label = new QLabel(tr("Server Name:"));
  name_label->setBuddy(name_);
  form->addRow(address_label, address_);
  form->addRow(name_label, name_);

  auto* type = new QGroupBox(tr("Type"));
  ras_ = new QRadioButton(tr("RAS"));
  vori_ = new QRadioButton(tr("VORI"));
  ras_->setAccessibleName(ras_->text());
  vori_->setAccessibleName(vori_->text());
  // RAS starts checked, so a fresh dialog stores the protocol that Add pairs with RAS.
  ras_->setChecked(true);
  auto* type_layout = new QHBoxLayout(type);
  type_layout->addWidget(ras_);
  type_layout->addWidget(vori_);

  resolved_ = new QLabel;
  resolved_->setObjectName(QStringLiteral("resolved_name"));
  resolved_->hide();
  warning_ = new QLabel;
  warning_->setObjectName(QStringLiteral("warning"));
  warning_->setAccessibleName(tr("Warning"));
  warning_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
  warning_->hide();
  status_ = new QLabel;
  status_->setObjectName(QStringLiteral("status"));
  // Its text is its accessible name; the description says what it is.
  status_->setAccessibleDescription(QStringLiteral("Status"));
  auto* status_row = new QHBoxLayout;
  status_row->addWidget(warning_);
  status_row->addWidget(status_, 1);

  auto* buttons = new QDialogButtonBox;
  add_ = buttons->addButton(tr("&Add"), QDialogButtonBox::ActionRole);
  QPushButton* close = buttons->addButton(tr("&Close"), QDialogButtonBox::RejectRole);
  add_->setObjectName(QStringLiteral("add"));
  add_->setAccessibleName(tr("Add"));
  close->setAccessibleName(tr("Close"));
  add_->setDefault(true);
  // Add stays disabled until the name field has text; the textChanged handler below keeps it in
  // step.
  add_->setEnabled(false);
  connect(add_, &QPushButton::clicked, this, &AddIpServerDialog::Add);
  connect(buttons, &QDialogButtonBox::rejected, this, &AddIpServerDialog::reject);

  // Changing the address clears the looked-up name label and any refusal message.
  connect(address_, &AddressEdit::changed, this, [this] {
    resolved_->clear();
    ClearStatus();
  });
  connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
    add_->setEnabled(!text.isEmpty());
    ClearStatus();
  });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(type);
  layout->addWidget(resolved_);
  layout->addLayout(status_row);
  layout->addWidget(buttons);
  address_->setFocus();
}

void AddIpServerDialog::ClearStatus() {
  status_->clear();
  warning_->hide();
}

// Every refusal puts the focus on the offending field and shows the message beside the warning
// icon. ClearStatus hides them again on the next edit.
void AddIpServerDialog::Refuse(QWidget* focus, const QString& status) {
  focus->setFocus();
  status_->setText(status);
  warning_->show();
}

// Returns false only for an unacceptable address. A lookup that returns less than 1 clears the
// label but still lets Add go on.
bool AddIpServerDialog::Resolve() {
  const AddressFields fields = address_->Fields();
  if (!IsAcceptableServerAddress(fields)) {
    Refuse(address_, QString::fromLatin1(kInvalidAddressText));
    return false;
  }
  char name[kServerNameSize] = {};
  if (services_.norvane.ResolveAddress(AddressValue(fields), name) >= 1) {
    // Forces termination even if the service filled the whole buffer.
    name[kServerNameSize - 1] = '\0';
    resolved_->setText(QString::fromLatin1(name));
    resolved_name_ = name;
  } else {
    resolved_->clear();
  }
  return true;
}

void AddIpServerDialog::Add() {
  // The checked radio picks the protocol constant stored with the entry.
  const char* protocol = ras_->isChecked()    ? common::kServerProtocolDadi
                         : vori_->isChecked() ? common::kServerProtocolVori
                                              : "";
  const AddressFields fields = address_->Fields();
  if (!IsAcceptableServerAddress(fields)) {
    Refuse(address_, QString::fromLatin1(kInvalidAddressText));
    // Format refusals also beep; the not-found question below does not.
    services_.beeper.Beep(kRefuseBeepHz, kRefuseBeepMs);
    return;
  }
  // The name is converted to Latin-1 bytes, the same encoding the looked-up name is read in, so
  // the two compare byte for byte.
  const std::string name = name_->text().toLatin1().toStdString();
  // The default login's name, or anything the service would read as a wildcard.
  if (!common::IsStorableIpServerName(name)) {
    Refuse(name_, QString::fromLatin1(kInvalidNameText));
    services_.beeper.Beep(kRefuseBeepHz, kRefuseBeepMs);
    return;
  }
  // The address passed the same check just above, so here Resolve serves for its lookup.
  if (!Resolve()) return;
  // A name that differs from the looked-up one is stored only if the user answers Yes. Otherwise
  // the dialog stays open with the no-response status and icon.
  if (name != resolved_name_ &&
      services_.boxes.Show(this, kNotFoundQuestion, "", MessageButtons::kYesNo,
                           MessageIcon::kInformation) != MessageAnswer::kYes) {
    status_->setText(QString::fromLatin1(kNoResponseText));
    warning_->show();
    return;
  }
  const std::string dotted = DottedText(AddressValue(fields));
  // A failed write shows an error box; the dialog closes in both cases.
  if (common::WriteIpServerEntry(name.c_str(), dotted.c_str(), protocol) != reg::ERROR_SUCCESS) {
    services_.boxes.Show(this, kNotAddedText, "", MessageButtons::kOk, MessageIcon::kError);
  }
  accept();
}

}  // namespace orvi::console
