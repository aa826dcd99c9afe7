#pragma once
// "UserName & Password Required" for the default login: the login value named "Defaults" that
// servers without their own entry use. UI thread.

#include <QDialog>

namespace orvi::console {

struct ConsoleServices;
class LoginFieldsPanel;

class DefaultLoginDialog : public QDialog {
  Q_OBJECT

 public:
  explicit DefaultLoginDialog(ConsoleServices& services, QWidget* parent = nullptr);

  LoginFieldsPanel* fields() const { return fields_; }

  // "&OK": stores the fields; a refused combination or a store that refuses the write keeps the
  // dialog open and says why.
  void accept() override;

 private:
  ConsoleServices& services_;
  LoginFieldsPanel* fields_;
};

}  // namespace orvi::console
