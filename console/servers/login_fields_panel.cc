/*
 * Builds the four labelled login edits and the prompt-unlock button, and converts between the
 * edits and the store's single-byte entries. ShowStored and SetPrompts fill the edits; Filled
 * reports which are non-empty for the combination check; the four getters return the texts as
 * Latin-1 strings for writing.
 */
#include "console/servers/login_fields_panel.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "common/registry_paths.h"
#include "common/unset_marker.h"

namespace orvi::console {
namespace {

// Each field is capped at the store's string length and accepts only characters matching the
// validator's pattern, all within Latin-1, so the conversion in Latin1() loses nothing for typed
// text.
QLineEdit* AddField(QFormLayout* form, const QString& label, const char* object_name) {
  auto* edit = new QLineEdit;
  edit->setObjectName(QString::fromLatin1(object_name));
  edit->setMaxLength(static_cast<int>(common::kLoginStringMaxChars));
  // The store keeps single-byte text, and a '?' would read back as unset.
  edit->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[\\x20-\\x3E\\x40-\\x7E\\xA0-\\xFF]*")), edit));
  auto* caption = new QLabel(label);
  caption->setBuddy(edit);
  // The label's '&' marks its shortcut key; it is removed so the accessible name is the plain
  // label text.
  edit->setAccessibleName(QString(label).remove(QLatin1Char('&')));
  form->addRow(caption, edit);
  return edit;
}

std::string Latin1(const QLineEdit* edit) { return edit->text().toLatin1().toStdString(); }

}  // namespace

LoginFieldsPanel::LoginFieldsPanel(QWidget* parent) : QWidget(parent) {
  auto* form = new QFormLayout;
  login_prompt_ = AddField(form, tr("Login Prompt:"), "login_prompt");
  password_prompt_ = AddField(form, tr("Password Prompt:"), "password_prompt");
  login_name_ = AddField(form, tr("Login Name:"), "login_name");
  password_ = AddField(form, tr("Password:"), "password");
  password_->setEchoMode(QLineEdit::Password);
  // The prompts start disabled; only the Edit button enables them, and nothing here disables them
  // again.
  login_prompt_->setEnabled(false);
  password_prompt_->setEnabled(false);

  edit_prompts_ = new QPushButton(tr("Edit Login and Password Prompt"));
  edit_prompts_->setObjectName(QStringLiteral("edit_prompts"));
  edit_prompts_->setAccessibleName(edit_prompts_->text());
  // Without auto-default, focusing this button does not make it take Enter, so Enter keeps going
  // to the dialog's default button.
  edit_prompts_->setAutoDefault(false);
  connect(edit_prompts_, &QPushButton::clicked, this, [this] {
    login_prompt_->setEnabled(true);
    password_prompt_->setEnabled(true);
    login_prompt_->setFocus();
  });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(form);
  layout->addWidget(edit_prompts_);
}

void LoginFieldsPanel::ShowStored(const common::LoginEntry& entry) {
  // ShownText turns a stored string holding the unset marker into empty text, so an unset field
  // shows as an empty edit.
  const auto shown = [](const char* stored) {
    return QString::fromLatin1(common::ShownText(stored).data(),
                               static_cast<qsizetype>(common::ShownText(stored).size()));
  };
  login_prompt_->setText(shown(entry.login_prompt));
  password_prompt_->setText(shown(entry.password_prompt));
  login_name_->setText(shown(entry.login_name));
  password_->setText(shown(entry.password));
}

void LoginFieldsPanel::SetPrompts(const QString& login_prompt, const QString& password_prompt) {
  login_prompt_->setText(login_prompt);
  password_prompt_->setText(password_prompt);
}

// Disabled edits count too: prompts preset by SetPrompts are filled even if the user never
// unlocked them.
FilledLoginFields LoginFieldsPanel::Filled() const {
  return {!login_prompt_->text().isEmpty(), !password_prompt_->text().isEmpty(),
          !login_name_->text().isEmpty(), !password_->text().isEmpty()};
}

std::string LoginFieldsPanel::LoginPrompt() const { return Latin1(login_prompt_); }
std::string LoginFieldsPanel::PasswordPrompt() const { return Latin1(password_prompt_); }
std::string LoginFieldsPanel::LoginName() const { return Latin1(login_name_); }
std::string LoginFieldsPanel::Password() const { return Latin1(password_); }

}  // namespace orvi::console
