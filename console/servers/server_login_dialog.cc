/*
 * Builds the Server Login dialog and runs one attempt per Login press. The fields are checked,
 * AttemptServerLogin does the network work under a wait cursor, and the result is shown in the
 * status row and kept for the caller before the dialog ends. A logged-in outcome also stores the
 * typed fields as the server's login entry. When the dialog opens, a stored entry for the server
 * fills the fields.
 */
#include "console/servers/server_login_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "common/login_store.h"
#include "common/server_names.h"
#include "console/servers/login_fields_panel.h"
#include "console/servers/login_texts.h"
#include "console/ui/beeper.h"
#include "console/ui/console_services.h"
#include "console/ui/message_boxes.h"

namespace orvi::console {
namespace {

// The label starts hidden, and accept shows at most one of the two after an attempt; the pixmap
// comes from the parent's style, so the parent must be non-null.
QLabel* IconLabel(QStyle::StandardPixmap pixmap, const QString& name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(parent->style()->standardIcon(pixmap).pixmap(16, 16));
  label->setObjectName(name);
  label->setAccessibleName(name);
  label->hide();
  return label;
}

}  // namespace

ServerLoginDialog::ServerLoginDialog(ConsoleServices& services, const std::string& server_name,
                                     NetworkKind kind, QWidget* parent)
    : QDialog(parent), services_(services), server_name_(server_name), kind_(kind) {
  setWindowTitle(tr("UserName & Password Required"));
  setObjectName(QStringLiteral("server_login_dialog"));

  auto* group = new QGroupBox(tr("Server Login"));
  auto* info = new QFormLayout;
  // Shown byte for byte as Latin-1.
  auto* name = new QLabel(QString::fromLatin1(server_name.c_str()));
  name->setObjectName(QStringLiteral("server_name"));
  name->setAccessibleName(tr("Server:"));
  auto* protocol = new QLabel(kind == NetworkKind::kIp ? tr("IP") : tr("IPX"));
  protocol->setObjectName(QStringLiteral("protocol"));
  protocol->setAccessibleName(tr("Protocol:"));
  info->addRow(tr("Server:"), name);
  info->addRow(tr("Protocol:"), protocol);

  fields_ = new LoginFieldsPanel;
  status_ = new QLabel;
  status_->setObjectName(QStringLiteral("status"));
  // Its text is its accessible name; the description says what it is.
  status_->setAccessibleDescription(QStringLiteral("Status"));
  status_->hide();
  success_icon_ = IconLabel(QStyle::SP_DialogApplyButton, QStringLiteral("login succeeded"), this);
  failure_icon_ = IconLabel(QStyle::SP_MessageBoxCritical, QStringLiteral("login failed"), this);
  auto* status_row = new QHBoxLayout;
  status_row->addWidget(success_icon_);
  status_row->addWidget(failure_icon_);
  status_row->addWidget(status_, 1);

  auto* group_layout = new QVBoxLayout(group);
  group_layout->addLayout(info);
  group_layout->addWidget(fields_);
  group_layout->addLayout(status_row);

  auto* buttons = new QDialogButtonBox;
  QPushButton* login = buttons->addButton(tr("&Login"), QDialogButtonBox::AcceptRole);
  QPushButton* close = buttons->addButton(tr("&Close"), QDialogButtonBox::RejectRole);
  login->setDefault(true);
  login->setAccessibleName(tr("Login"));
  close->setAccessibleName(tr("Close"));
  // Login goes through the overridden accept and Close through the plain reject, so closing leaves
  // the state kUndecided for the caller.
  connect(buttons, &QDialogButtonBox::accepted, this, &ServerLoginDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &ServerLoginDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(buttons);

  common::LoginEntry stored;
  // An empty name skips the store read, and both an empty name and a failed read fall back to the
  // default prompts.
  if (!server_name_.empty() &&
      common::ReadServerLogin(server_name_.c_str(), common::kLoginDialogReadBytes, &stored) == 0) {
    fields_->ShowStored(stored);
  } else {
    fields_->SetPrompts(QString::fromLatin1(kDefaultLoginPrompt),
                        QString::fromLatin1(kDefaultPasswordPrompt));
  }
  fields_->login_name_edit()->setFocus();
}

void ServerLoginDialog::ShowStatus(const QString& text) {
  status_->setText(text);
  status_->show();
}

void ServerLoginDialog::accept() {
  // A refused combination gets a warning and returns with the dialog still open and nothing reset,
  // so the user can correct the fields.
  if (!IsAllowedLoginCombination(fields_->Filled())) {
    services_.boxes.Show(this, kInvalidEntryText, "", MessageButtons::kOk, MessageIcon::kWarning);
    return;
  }
  // Clears any earlier icon before the attempt text is shown.
  success_icon_->hide();
  failure_icon_->hide();
  ShowStatus(tr("Attempting to Logon :%1").arg(QString::fromLatin1(server_name_.c_str())));
  // AttemptServerLogin is synchronous, and no return sits between setting the override cursor and
  // restoring it, so the cursor always comes back.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const LoginAttempt attempt = AttemptServerLogin(services_.norvane, server_name_, kind_,
                                                  fields_->LoginName(), fields_->Password());
  QApplication::restoreOverrideCursor();
  // A result with no text, because no login call was made or the result is unknown, keeps the
  // "Attempting to Logon" text.
  if (attempt.shown.status_text) ShowStatus(QString::fromStdString(*attempt.shown.status_text));
  success_icon_->setVisible(attempt.shown.icon == LoginIcon::kSuccess);
  failure_icon_->setVisible(attempt.shown.icon == LoginIcon::kFailure);
  // Kept for login_state() and no_login_needed(), which the caller reads after exec returns.
  login_state_ = attempt.state;
  no_login_needed_ = attempt.no_login_needed;

  // Logged in: the accept beep sounds before storing, so a failed store shows its error box after
  // the beep. The dialog ends whether or not the store succeeded.
  if (login_state_ == LoginState::kLoggedIn) {
    services_.beeper.Beep(kAcceptBeepHz, 0);
    StoreLogin();
    QDialog::accept();
    return;
  }
  // Every other outcome also ends the dialog, with the refusal beep after QDialog::accept.
  QDialog::accept();
  services_.beeper.Beep(kRefuseBeepHz, 0);
}

bool ServerLoginDialog::StoreLogin() {
  // The default login's value shares the key with the server entries.
  if (!common::IsStorableServerLoginName(server_name_)) {
    services_.boxes.Show(this, kReservedServerLoginText, "", MessageButtons::kOk,
                         MessageIcon::kError);
    return false;
  }
  // The prompts are stored with the typed values, so the next opening shows the same prompts
  // through ShowStored.
  const std::string login_prompt = fields_->LoginPrompt();
  const std::string password_prompt = fields_->PasswordPrompt();
  const std::string login_name = fields_->LoginName();
  const std::string password = fields_->Password();
  const reg::Result r = common::WriteServerLogin(
      server_name_.c_str(), {login_prompt, password_prompt, login_name, password});
  // A false return does not change the logged-in state; only the error box tells the user the
  // entry was not written.
  if (r == reg::ERROR_SUCCESS) return true;
  services_.boxes.Show(this, kServerLoginNotStoredText, "", MessageButtons::kOk,
                       MessageIcon::kError);
  return false;
}

}  // namespace orvi::console
