#pragma once
// The port dialog: "Add New Port" (add mode, also configuration mode) and "Virtual Port
// Properties" (properties mode). Its controls mirror a PortForm (port_form.h), where every rule
// lives; the dialog turns clicks and typing into the form's rules, shows the messages they ask
// for, and writes through the add sequence. UI thread only.

#include <QDialog>
#include <array>
#include <string>
#include <vector>

#include "console/ports/port_form.h"
#include "console/ports/shown_message.h"
#include "console/ui/console_services.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;

namespace orvi::console {

inline constexpr char kUnableToOpenRegistryText[] = "Unable to Open Registry";
inline constexpr char kRestartQuestionText[] =
    "Freshly added port(s) will be available for use \nonly after the System is restarted.\n\n"
    "Do you want to restart now?";
inline constexpr char kRestartQuestionCaption[] = "Add Port";
inline constexpr char kRestartReminderText[] =
    "You must reboot the system for the changes to take affect";
inline constexpr char kRestartFailedText[] = "ERROR: Shutdown failed!\n";

class PortDialog : public QDialog {
  Q_OBJECT

 public:
  // Add mode; in configuration mode each port added ends the dialog with Accepted.
  PortDialog(ConsoleServices& services, bool configuration_mode, QWidget* parent = nullptr);

  // Switches to properties mode for the port; before the dialog is shown.
  void SetPortForProperties(const std::string& port_name);

  // Runs the opening set-up (done by the first show otherwise); tests call it without a window.
  void Initialise();

  // The port the dialog added last; empty while it has added none.
  const std::string& LastAddedPort() const { return last_added_; }

  const PortForm& Form() const { return form_; }
  QWidget* Control(PortControl c) const { return widgets_[static_cast<size_t>(c)]; }

 public slots:
  void OnAdd();
  void OnClose();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Build();
  void Connect();
  void Render();
  void Show(const ShownMessage& message);
  void ShowAll(const std::vector<ShownMessage>& messages);
  void Focus(PortControl c);
  void InitialiseAdd();
  void InitialiseProperties();
  void ExpandWildcardField(PortControl c);
  void OnTextEdited(PortControl c, const QString& text);

  ConsoleServices& services_;
  const bool configuration_mode_;
  PortForm form_;
  std::string properties_port_;
  std::string last_added_;
  bool initialised_ = false;
  bool in_focus_check_ = false;
  bool rendering_ = false;  // the form is being mirrored: changes are not the user's
  std::array<QWidget*, static_cast<size_t>(PortControl::kCount)> widgets_{};
  std::vector<QButtonGroup*> radio_groups_;
};

}  // namespace orvi::console
