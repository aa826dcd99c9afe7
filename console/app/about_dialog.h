#pragma once
// "About ORVI2000": the program's icon, version, description and copyright, and OK.

#include <QDialog>

namespace orvi::console {

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace orvi::console
