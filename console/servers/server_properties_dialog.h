#pragma once
// "Properties" of a server: its name, address and type on one "General" tab. Changes nothing.

#include <QDialog>
#include <QString>

class QLineEdit;

namespace orvi::console {

class ServerPropertiesDialog : public QDialog {
  Q_OBJECT

 public:
  ServerPropertiesDialog(const QString& name, const QString& address, int server_kind,
                         QWidget* parent = nullptr);
};

}  // namespace orvi::console
