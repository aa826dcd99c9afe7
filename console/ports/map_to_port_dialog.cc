/*
 * Dialog that maps one line to an existing virtual port. The constructor only builds the widgets.
 * The port list, the protocol start and any preselection are applied on the first show, so
 * SetPreselectedPort must be called before the dialog is shown. OnMap validates the number and
 * keeps the chosen port, protocol and number. It writes the line mapping itself, except when a
 * port was preselected; then it only accepts, holding those values.
 */
#include "console/ports/map_to_port_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <strings.h>

#include "common/port_keys.h"
#include "console/ports/text_rules.h"
#include "console/ui/message_boxes.h"

namespace orvi::console {

MapToPortDialog::MapToPortDialog(ConsoleServices& services, LineToMap line, QWidget* parent)
    : QDialog(parent), services_(services), line_(std::move(line)) {
  setObjectName("MapToPortDialog");
  setWindowTitle("Map To Port");
  auto* port_group = new QGroupBox("Select Virtual Port  to Map Line", this);
  ports_ = new QComboBox(port_group);
  ports_->setAccessibleName("Select Virtual Port to Map Line");
  (new QVBoxLayout(port_group))->addWidget(ports_);

  auto* protocol = new QGroupBox("Protocol", this);
  auto* grid = new QGridLayout(protocol);
  raw_ = new QRadioButton("Raw", protocol);
  qen_ = new QRadioButton("QEN", protocol);
  telnet_ = new QRadioButton("Telnet", protocol);
  auto* label = new QLabel("Port No", protocol);
  port_label_ = label;
  port_field_ = new QLineEdit(protocol);
  label->setBuddy(port_field_);
  port_field_->setAccessibleName("Port No");
  grid->addWidget(raw_, 0, 0);
  grid->addWidget(qen_, 1, 0);
  grid->addWidget(telnet_, 2, 0);
  grid->addWidget(label, 0, 1);
  grid->addWidget(port_field_, 0, 2);

  map_ = new QPushButton("Map", this);
  map_->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(map_);
  buttons->addWidget(cancel);
  auto* top = new QVBoxLayout(this);
  top->addWidget(port_group);
  top->addWidget(protocol);
  top->addLayout(buttons);

  connect(map_, &QPushButton::clicked, this, &MapToPortDialog::OnMap);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // QEN uses a fixed number, so its radio disables the port field; Raw and Telnet take the typed
  // number.
  connect(qen_, &QRadioButton::clicked, this, [this] { SetPortFieldEnabled(false); });
  connect(raw_, &QRadioButton::clicked, this, [this] { SetPortFieldEnabled(true); });
  connect(telnet_, &QRadioButton::clicked, this, [this] { SetPortFieldEnabled(true); });
}

void MapToPortDialog::SetPreselectedPort(const std::string& port_name) {
  // Only records the name; Initialise applies it on the first show, so a call made after that
  // changes nothing.
  preselected_ = true;
  preselected_port_ = port_name;
}

void MapToPortDialog::SetPortFieldEnabled(bool on) {
  port_label_->setEnabled(on);
  port_field_->setEnabled(on);
}

void MapToPortDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The guard keeps a later show, after a hide, from appending the port names a second time.
  if (!initialised_) Initialise();
}

void MapToPortDialog::Initialise() {
  initialised_ = true;
  SetPortFieldEnabled(false);
  std::vector<std::string> names;
  common::EnumPortKeys(common::kConsolePortKeys, [&](const char*, const char* dos_devices) {
    names.push_back(dos_devices);
    return true;
  });
  // A sorted list, as the platform's sorts: without regard to case.
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  });
  for (const std::string& name : names) ports_->addItem(QString::fromStdString(name));

  const MapProtocolStart start = MapToPortProtocolStart(line_, kind_);
  qen_->setEnabled(start.qen_enabled);
  raw_->setChecked(start.selected == MapProtocolStart::Radio::kRaw);
  qen_->setChecked(start.selected == MapProtocolStart::Radio::kQen);
  telnet_->setChecked(start.selected == MapProtocolStart::Radio::kTelnet);
  SetPortFieldEnabled(start.port_field_enabled);

  if (preselected_) {
    // findText returns -1 when the preselected port is not listed. That leaves no current item,
    // and Map is disabled below. The list is disabled in either case, so the port cannot be
    // changed.
    ports_->setCurrentIndex(ports_->findText(QString::fromStdString(preselected_port_),
                                             Qt::MatchExactly | Qt::MatchCaseSensitive));
    ports_->setEnabled(false);
  } else {
    ports_->setCurrentIndex(ports_->count() > 0 ? 0 : -1);
  }
  // Nothing to map to: no port exists, or the chosen one is gone.
  map_->setEnabled(ports_->currentIndex() >= 0);
}

void MapToPortDialog::OnMap() {
  // Guards against a click with an empty list.
  if (ports_->currentIndex() < 0) return;
  const std::string port = ports_->currentText().toStdString();
  std::string protocol, number;
  if (raw_->isChecked()) {
    protocol = common::kProtocolRaw;
    number = port_field_->text().toStdString();
  } else if (qen_->isChecked()) {
    protocol = common::kProtocolQen;
    number = common::kQenPortNumber;
  } else {
    protocol = common::kProtocolTelnet;
    number = port_field_->text().toStdString();
  }
  // The range message names 0 as the lowest value. On failure the field is cleared and refocused,
  // and the dialog stays open.
  if (!ParsePortNumber(number, 0)) {
    services_.boxes.Show(this, kMapPortRangeText, "", MessageButtons::kOk, MessageIcon::kNone);
    port_field_->clear();
    port_field_->setFocus();
    return;
  }
  // These are set before the write, so they hold on every path past the number check, including a
  // failed write.
  chosen_port_ = port;
  protocol_ = protocol;
  port_number_ = number;
  // With a preselected port nothing is written here. When the store refuses, the error box shows
  // and the dialog stays open.
  if (!preselected_ &&
      WriteLineMapping(port, protocol, number, line_) != reg::ERROR_SUCCESS) {
    services_.boxes.Show(this, kLineMappingNotStoredText, "", MessageButtons::kOk,
                         MessageIcon::kError);
    return;
  }
  accept();
}

}  // namespace orvi::console
