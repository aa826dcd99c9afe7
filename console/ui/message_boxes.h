#pragma once
// Every message box of the console goes through MessageBoxes, so tests can answer them and
// read what was asked. UI thread only.

#include <string>

class QWidget;

namespace orvi::console {

enum class MessageButtons { kOk, kOkCancel, kYesNo, kYesNoCancel, kRetryCancel };
enum class MessageIcon { kNone, kInformation, kWarning, kError, kQuestion };
enum class MessageAnswer { kOk, kCancel, kYes, kNo, kRetry };

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Modal; returns the button pressed (Escape or closing answers Cancel, or No when the box
  // has no Cancel). An empty caption means the application's title, "ORVI2000".
  virtual MessageAnswer Show(QWidget* parent, const std::string& text, const std::string& caption,
                             MessageButtons buttons, MessageIcon icon) = 0;
};

// Real QMessageBox windows.
class QtMessageBoxes : public MessageBoxes {
 public:
  MessageAnswer Show(QWidget* parent, const std::string& text, const std::string& caption,
                     MessageButtons buttons, MessageIcon icon) override;
};

}  // namespace orvi::console
