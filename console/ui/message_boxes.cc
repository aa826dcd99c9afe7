/*
 * Shows a modal QMessageBox for the console's own button and icon choices and maps the button
 * pressed back to a MessageAnswer. The box's window title doubles as its accessible name.
 */
#include "console/ui/message_boxes.h"

#include <QMessageBox>
#include <QString>

namespace orvi::console {
namespace {

QMessageBox::StandardButtons ToQt(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::kOk: return QMessageBox::Ok;
    case MessageButtons::kOkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::kYesNo: return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::kYesNoCancel:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MessageButtons::kRetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
  }
  // Reached only for a value outside the enumerators; it falls back to a plain OK box.
  return QMessageBox::Ok;
}

QMessageBox::Icon ToQt(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kNone: return QMessageBox::NoIcon;
    case MessageIcon::kInformation: return QMessageBox::Information;
    case MessageIcon::kWarning: return QMessageBox::Warning;
    case MessageIcon::kError: return QMessageBox::Critical;
    case MessageIcon::kQuestion: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

MessageAnswer QtMessageBoxes::Show(QWidget* parent, const std::string& text,
                                   const std::string& caption, MessageButtons buttons,
                                   MessageIcon icon) {
  // An empty caption becomes the program's title.
  QMessageBox box(ToQt(icon), QString::fromStdString(caption.empty() ? "ORVI2000" : caption),
                  QString::fromStdString(text), ToQt(buttons), parent);
  box.setAccessibleName(box.windowTitle());
  switch (box.exec()) {
    case QMessageBox::Ok: return MessageAnswer::kOk;
    case QMessageBox::Yes: return MessageAnswer::kYes;
    case QMessageBox::No: return MessageAnswer::kNo;
    case QMessageBox::Retry: return MessageAnswer::kRetry;
    // Cancel, or a box closed without one of the buttons above, lands here: a Yes/No box, which
    // has no Cancel, answers No, and every other box answers Cancel.
    default:
      return buttons == MessageButtons::kYesNo ? MessageAnswer::kNo : MessageAnswer::kCancel;
  }
}

}  // namespace orvi::console
