#pragma once
// "UserName & Password Required" for one server: logs in to it with what is typed and, when the
// server is logged in, stores the four fields as its server login entry. The dialog ends after
// every attempt; the caller reads the outcome. UI thread.

#include <QDialog>
#include <string>

#include "console/servers/server_login_attempt.h"

class QLabel;

namespace orvi::console {

struct ConsoleServices;
class LoginFieldsPanel;

class ServerLoginDialog : public QDialog {
  Q_OBJECT

 public:
  // Without a server name the dialog opens empty (the Login command found no server).
  ServerLoginDialog(ConsoleServices& services, const std::string& server_name, NetworkKind kind,
                    QWidget* parent = nullptr);

  LoginState login_state() const { return login_state_; }
  bool no_login_needed() const { return no_login_needed_; }

  LoginFieldsPanel* fields() const { return fields_; }

  void accept() override;  // "&Login"

 private:
  void ShowStatus(const QString& text);
  bool StoreLogin();

  ConsoleServices& services_;
  std::string server_name_;
  NetworkKind kind_;
  LoginState login_state_ = LoginState::kUndecided;
  bool no_login_needed_ = false;

  LoginFieldsPanel* fields_;
  QLabel* status_;
  QLabel* success_icon_;
  QLabel* failure_icon_;
};

}  // namespace orvi::console
