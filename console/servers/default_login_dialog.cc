/*
 * Shows the default login in a "Default Login" group with a fixed server and protocol line and the
 * shared login fields, prefilled from the store when a default login is read. OK checks the
 * combination of filled fields, writes all four texts as the default login, and only then closes;
 * either failure keeps the dialog open behind a message box.
 */
#include "console/servers/default_login_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/login_store.h"
#include "console/servers/login_fields_panel.h"
#include "console/servers/login_texts.h"
#include "console/ui/console_services.h"
#include "console/ui/message_boxes.h"

namespace orvi::console {

DefaultLoginDialog::DefaultLoginDialog(ConsoleServices& services, QWidget* parent)
    : QDialog(parent), services_(services) {
  setWindowTitle(tr("UserName & Password Required"));
  setObjectName(QStringLiteral("default_login_dialog"));

  auto* group = new QGroupBox(tr("Default Login"));
  auto* info = new QFormLayout;
  auto* server = new QLabel(tr("Default"));
  server->setAccessibleName(tr("Server:"));
  auto* protocol = new QLabel(tr("ANY ( IP or IPX )"));
  protocol->setAccessibleName(tr("Protocol:"));
  info->addRow(tr("Server:"), server);
  info->addRow(tr("Protocol:"), protocol);
  fields_ = new LoginFieldsPanel;
  auto* group_layout = new QVBoxLayout(group);
  group_layout->addLayout(info);
  group_layout->addWidget(fields_);

  auto* buttons = new QDialogButtonBox;
  QPushButton* ok = buttons->addButton(tr("&OK"), QDialogButtonBox::AcceptRole);
  QPushButton* cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  ok->setAccessibleName(tr("OK"));
  cancel->setAccessibleName(tr("Cancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &DefaultLoginDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &DefaultLoginDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(buttons);

  // ReadDefaultLogin returns 0 when it read an entry. Otherwise the prompts are preset to "Login:"
  // and "Password:" only when LoginKeyOpens() is false; when it is true the fields stay empty.
  common::LoginEntry stored;
  const int found = common::ReadDefaultLogin(common::kLoginDialogReadBytes, &stored);
  if (found == 0) {
    fields_->ShowStored(stored);
  } else if (!common::LoginKeyOpens()) {
    fields_->SetPrompts(QString::fromLatin1(kDefaultLoginPrompt),
                        QString::fromLatin1(kDefaultPasswordPrompt));
  }
  fields_->login_name_edit()->setFocus();
}

void DefaultLoginDialog::accept() {
  // Filled() counts any text, including that of the still disabled prompts, so with both preset
  // prompts and only a name typed the combination is prompt, prompt, name, no password, which the
  // table allows.
  if (!IsAllowedLoginCombination(fields_->Filled())) {
    services_.boxes.Show(this, kInvalidEntryText, "", MessageButtons::kOk, MessageIcon::kWarning);
    return;
  }
  const std::string login_prompt = fields_->LoginPrompt();
  const std::string password_prompt = fields_->PasswordPrompt();
  const std::string login_name = fields_->LoginName();
  const std::string password = fields_->Password();
  // The prompts are written as shown, whether or not the user unlocked them.
  if (common::WriteDefaultLogin({login_prompt, password_prompt, login_name, password}) !=
      reg::ERROR_SUCCESS) {
    services_.boxes.Show(this, kDefaultLoginNotStoredText, "", MessageButtons::kOk,
                         MessageIcon::kError);
    return;
  }
  QDialog::accept();
}

}  // namespace orvi::console
