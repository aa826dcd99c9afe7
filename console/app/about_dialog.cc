/*
 * Builds the modal About box: a vertical layout with the program icon, three fixed text lines and
 * an OK button box. Each label's accessible name is its own text, so screen readers read the same
 * lines.
 */
#include "console/app/about_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/views/icons.h"

namespace orvi::console {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("About ORVI2000");
  setAccessibleName("About ORVI2000");
  auto* layout = new QVBoxLayout(this);
  auto* icon = new QLabel;
  // The icon is the tree's top-root image, drawn at 32 by 32 pixels.
  icon->setPixmap(TreeIcon(TreeImage::kTopRoot).pixmap(32, 32));
  layout->addWidget(icon);
  for (const char* line : {"ORVI2000 Version 1.05",
                           "Serial lines of AG Servers as local COM ports",
                           "Copyright (C) Halvar Systems"}) {
    // Created without a parent; addWidget makes the dialog its parent.
    auto* l = new QLabel(line);
    l->setAccessibleName(line);
    layout->addWidget(l);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  // As the default button, OK takes Enter; Escape still rejects through QDialog's own handling.
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

}  // namespace orvi::console
