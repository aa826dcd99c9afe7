#pragma once
// The four login edits both login dialogs share (login prompt, password prompt, login name,
// password; 16 characters each) and the button that unlocks the two prompts, which start
// disabled. UI thread.

#include <QWidget>

#include "common/login_entry.h"
#include "console/servers/login_combination.h"

class QLineEdit;
class QPushButton;

namespace orvi::console {

class LoginFieldsPanel : public QWidget {
  Q_OBJECT

 public:
  explicit LoginFieldsPanel(QWidget* parent = nullptr);

  // Fills the edits from a stored entry, each shown empty when it holds the unset marker.
  void ShowStored(const common::LoginEntry& entry);
  void SetPrompts(const QString& login_prompt, const QString& password_prompt);

  FilledLoginFields Filled() const;
  // The texts as typed (Latin-1, as the store keeps them).
  std::string LoginPrompt() const;
  std::string PasswordPrompt() const;
  std::string LoginName() const;
  std::string Password() const;

  QLineEdit* login_prompt_edit() const { return login_prompt_; }
  QLineEdit* password_prompt_edit() const { return password_prompt_; }
  QLineEdit* login_name_edit() const { return login_name_; }
  QLineEdit* password_edit() const { return password_; }
  QPushButton* edit_prompts_button() const { return edit_prompts_; }

 private:
  QLineEdit* login_prompt_;
  QLineEdit* password_prompt_;
  QLineEdit* login_name_;
  QLineEdit* password_;
  QPushButton* edit_prompts_;
};

}  // namespace orvi::console
