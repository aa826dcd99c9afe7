#pragma once
// An IPv4 address typed as four number fields. The first field takes 0 to 223, the others 0 to
// 255; a keystroke that would go beyond is refused. Typing '.' or a third digit moves on to the
// next field, Backspace in an empty field back to the previous one. UI thread.

#include <QWidget>

#include "console/servers/server_address_check.h"

class QLineEdit;

namespace orvi::console {

class AddressEdit : public QWidget {
  Q_OBJECT

 public:
  // `name` is the label's text; the fields are named after it with their position.
  explicit AddressEdit(const QString& name, QWidget* parent = nullptr);

  AddressFields Fields() const;
  QLineEdit* field(int index) const { return fields_[index]; }

 signals:
  // Any field's text changed.
  void changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* fields_[4];
};

}  // namespace orvi::console
