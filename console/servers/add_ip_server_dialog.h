#pragma once
// "IP server": adds a hand-configured IP server. The address must lie in a host range; the
// server is asked for its name at that address, and a name that differs is stored only when the
// user confirms. UI thread.

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace orvi::console {

struct ConsoleServices;
class AddressEdit;

class AddIpServerDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AddIpServerDialog(ConsoleServices& services, QWidget* parent = nullptr);

  AddressEdit* address() const { return address_; }
  QLineEdit* name_edit() const { return name_; }
  QPushButton* add_button() const { return add_; }
  QRadioButton* ras_button() const { return ras_; }
  QRadioButton* vori_button() const { return vori_; }
  QLabel* status() const { return status_; }
  QLabel* warning_icon() const { return warning_; }

 private:
  void Add();
  // The resolution step: asks the server at the address for its name. False when the address is
  // refused (the status then says so).
  bool Resolve();
  void Refuse(QWidget* focus, const QString& status);
  void ClearStatus();

  ConsoleServices& services_;
  std::string resolved_name_;

  AddressEdit* address_;
  QLineEdit* name_;
  QPushButton* add_;
  QRadioButton* ras_;
  QRadioButton* vori_;
  QLabel* resolved_;  // hidden: the name the server reported
  QLabel* status_;
  QLabel* warning_;
};

}  // namespace orvi::console
