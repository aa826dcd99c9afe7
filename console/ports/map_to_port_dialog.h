#pragma once
// "Map To Port": maps the line selected in the list to a port the user picks, with a protocol
// and port number. Without a preselected port the dialog writes the mapping itself
// (WriteLineMapping); with one (the line's context menu, a drop on a port) its caller reads the
// choice and writes. UI thread only.

#include <QDialog>
#include <string>

#include "console/ports/line_mapping.h"
#include "console/ui/console_services.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace orvi::console {

class MapToPortDialog : public QDialog {
  Q_OBJECT

 public:
  MapToPortDialog(ConsoleServices& services, LineToMap line, QWidget* parent = nullptr);

  void SetPreselectedPort(const std::string& port_name);
  void SetKind(char kind) { kind_ = kind; }

  // The opening set-up (done by the first show otherwise).
  void Initialise();

  // After "Map".
  const std::string& ChosenPort() const { return chosen_port_; }
  const std::string& Protocol() const { return protocol_; }
  const std::string& PortNumber() const { return port_number_; }

  QComboBox* PortList() const { return ports_; }
  QRadioButton* Raw() const { return raw_; }
  QRadioButton* Qen() const { return qen_; }
  QRadioButton* Telnet() const { return telnet_; }
  QLineEdit* PortField() const { return port_field_; }
  QPushButton* MapButton() const { return map_; }

 public slots:
  void OnMap();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SetPortFieldEnabled(bool on);

  ConsoleServices& services_;
  const LineToMap line_;
  bool preselected_ = false;
  std::string preselected_port_;
  char kind_ = '2';
  bool initialised_ = false;
  std::string chosen_port_;
  std::string protocol_;
  std::string port_number_;

  QComboBox* ports_ = nullptr;
  QRadioButton* raw_ = nullptr;
  QRadioButton* qen_ = nullptr;
  QRadioButton* telnet_ = nullptr;
  QLineEdit* port_field_ = nullptr;
  QWidget* port_label_ = nullptr;
  QPushButton* map_ = nullptr;
};

}  // namespace orvi::console
