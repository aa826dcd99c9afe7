/*
 * Builds the port dialog's widgets into widgets_, indexed by PortControl, and keeps them as a
 * mirror of form_. A click or edit runs a PortForm rule on form_, and Render copies each control's
 * enabled, text, checked and visible state back into the widgets. The rendering_ flag marks those
 * copies so the change signals they fire are not taken as user input. Initialise runs once, on the
 * first show or when called directly, and fills the form from the registry for add or properties
 * mode. Add stores through RunAddSequence; in plain add mode the dialog then resets for another
 * port and swaps Done for Close, which offers a driver restart.
 */
#include "console/ports/port_dialog.h"

#include <QCheckBox>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "common/mapping_record_store.h"
#include "common/port_keys.h"
#include "console/ports/add_sequence.h"
#include "console/ports/free_com_list.h"
#include "console/ports/text_rules.h"
#include "console/ports/wildcard.h"
#include "console/ui/driver_restart.h"

namespace orvi::console {
namespace {

using C = PortControl;

// The name a screen reader gives a field: its label's text without the mnemonic mark.
QString AccessibleText(const QString& label) {
  QString text = label;
  // For example "&Yes" becomes "Yes", and "Server Name/\nIP address" becomes "Server Name/ IP
  // address"; simplified() then trims and collapses runs of spaces.
  text.remove('&');
  text.replace('\n', ' ');
  return text.simplified();
}

std::optional<std::vector<std::string>> ReadFreeNames() {
  std::vector<std::string> serial, ports;
  // A nonzero result from ReadTakenComNames yields nullopt, which the add set-up reports as a
  // registry error rather than as an empty list.
  if (ReadTakenComNames(&serial, &ports) != 0) return std::nullopt;
  return FreeComList(serial, ports);
}

}  // namespace

// The form starts in add mode. Build must run before Connect and Render, because both reach
// widgets through Control, and Render uses every widgets_ slot below kCount without a null check.
PortDialog::PortDialog(ConsoleServices& services, bool configuration_mode, QWidget* parent)
    : QDialog(parent),
      services_(services),
      configuration_mode_(configuration_mode),
      form_(NewPortForm(PortDialogMode::kAdd)) {
  Build();
  Connect();
  Render();
}

void PortDialog::SetPortForProperties(const std::string& port_name) {
  // This only switches the mode. The port is read and the caption changed later, in Initialise, so
  // the call must come before the first show.
  properties_port_ = port_name;
  form_.mode = PortDialogMode::kProperties;
}

void PortDialog::Build() {
  setObjectName("PortDialog");
  // Controls are stored by their enum index; labels created with kCount are only placed in the
  // layout, never stored.
  auto put = [this](C c, QWidget* w) { widgets_[static_cast<size_t>(c)] = w; };
  auto label = [&](C c, const char* text) {
    auto* l = new QLabel(text, this);
    if (c != C::kCount) put(c, l);
    return l;
  };
  auto edit = [&](C c, QLabel* buddy, int max_length) {
    auto* e = new QLineEdit(this);
    // A max_length of 0 leaves the field without a length limit.
    if (max_length > 0) e->setMaxLength(max_length);
    buddy->setBuddy(e);
    e->setAccessibleName(AccessibleText(buddy->text()));
    put(c, e);
    return e;
  };
  auto radio = [&](C c, const char* text) {
    auto* r = new QRadioButton(text, this);
    put(c, r);
    return r;
  };
  auto check = [&](C c, const char* text) {
    auto* b = new QCheckBox(text, this);
    put(c, b);
    return b;
  };

  auto* com_label = label(C::kCount, "COM Ports ");
  auto* com = new QComboBox(this);
  com_label->setBuddy(com);
  com->setAccessibleName(AccessibleText(com_label->text()));
  put(C::kComList, com);
  auto* time_label = label(C::kCount, "Connect Time (secs) ");
  auto* time = edit(C::kConnectTime, time_label, 0);
  // The validator only admits digits, including an empty field; the value's range is handled by
  // ClampConnectTime when the text changes.
  time->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), time));

  auto* defaults = new QGroupBox("Use Line Defaults", this);
  auto* defaults_layout = new QHBoxLayout(defaults);
  defaults_layout->addWidget(radio(C::kLineDefaultsYes, "&Yes"));
  defaults_layout->addWidget(radio(C::kLineDefaultsNo, "&No"));

  auto* mode_row = new QHBoxLayout;
  mode_row->addWidget(radio(C::kAutoDiscovery, "Auto-Discovery (QEN)"));
  mode_row->addWidget(radio(C::kDirect, "Direct"));
  mode_row->addWidget(check(C::kWildcard, "Enable &Wild Card Mapping"));

  auto* server_label = label(C::kCount, "Server Name/\nIP address");
  auto* server = edit(C::kServer, server_label, 24);
  auto* general_label = label(C::kGeneralLabel, "General Line ");
  auto* general = edit(C::kGeneral, general_label, 16);
  auto* specific_label = label(C::kSpecificLabel, "Specific Line ");
  auto* specific = edit(C::kSpecific, specific_label, 16);
  // eventFilter watches these three fields so that leaving one expands its wildcard pattern.
  for (QLineEdit* e : {server, general, specific}) e->installEventFilter(this);

  auto* network = new QGroupBox("Protocol", this);
  auto* network_layout = new QVBoxLayout(network);
  network_layout->addWidget(check(C::kIp, "&IP"));
  network_layout->addWidget(check(C::kIpx, "IP&X"));

  auto* mode = new QGroupBox("Mode", this);
  auto* mode_layout = new QGridLayout(mode);
  mode_layout->addWidget(radio(C::kRaw, "Raw"), 0, 0);
  mode_layout->addWidget(radio(C::kQen, "QEN (Proprietary)"), 1, 0);
  mode_layout->addWidget(radio(C::kTelnet, "Telnet"), 2, 0);
  auto* port_label = label(C::kPortNumberLabel, "Port No");
  mode_layout->addWidget(port_label, 0, 1);
  mode_layout->addWidget(edit(C::kPortNumber, port_label, 0), 0, 2);

  auto* auth = check(C::kAuthentication, "Authentication");
  auto* prompts = new QPushButton("Edit Login and Password Prompt", this);
  // Without auto-default, a focused push button does not take over Enter, which stays on the
  // default Add button.
  prompts->setAutoDefault(false);
  put(C::kEditPrompts, prompts);
  auto* login_prompt_label = label(C::kLoginPromptLabel, "Login Prompt");
  auto* login_prompt = edit(C::kLoginPrompt, login_prompt_label, 16);
  auto* password_prompt_label = label(C::kPasswordPromptLabel, "Password Prompt");
  auto* password_prompt = edit(C::kPasswordPrompt, password_prompt_label, 16);
  auto* login_label = label(C::kLoginLabel, "Login");
  auto* login = edit(C::kLogin, login_label, 16);
  auto* password_label = label(C::kPasswordLabel, "Password");
  auto* password = edit(C::kPassword, password_label, 16);
  password->setEchoMode(QLineEdit::Password);

  auto* add = new QPushButton("&Add", this);
  add->setDefault(true);
  put(C::kAdd, add);
  auto* done = new QPushButton("Done", this);
  done->setAutoDefault(false);
  put(C::kDone, done);
  auto* close = new QPushButton("Close", this);
  close->setAutoDefault(false);
  put(C::kClose, close);

  // One group per radio pair or triple; the form decides which radio is on, none included.
  for (auto members : {std::vector<C>{C::kLineDefaultsYes, C::kLineDefaultsNo},
                       std::vector<C>{C::kAutoDiscovery, C::kDirect},
                       std::vector<C>{C::kRaw, C::kQen, C::kTelnet}}) {
    auto* group = new QButtonGroup(this);
    // The cast relies on every listed control having been created as a radio above.
    for (C c : members) group->addButton(static_cast<QAbstractButton*>(Control(c)));
    radio_groups_.push_back(group);
  }

  // The grid has four columns, and the row counter advances on the last widget of each row.
  auto* grid = new QGridLayout;
  int row = 0;
  grid->addWidget(com_label, row, 0);
  grid->addWidget(com, row, 1);
  grid->addWidget(time_label, row, 2);
  grid->addWidget(time, row++, 3);
  grid->addWidget(defaults, row++, 0, 1, 4);
  grid->addLayout(mode_row, row++, 0, 1, 4);
  grid->addWidget(server_label, row, 0);
  grid->addWidget(server, row++, 1, 1, 3);
  grid->addWidget(general_label, row, 0);
  grid->addWidget(general, row, 1);
  grid->addWidget(specific_label, row, 2);
  grid->addWidget(specific, row++, 3);
  grid->addWidget(network, row, 0, 1, 2);
  grid->addWidget(mode, row++, 2, 1, 2);
  grid->addWidget(auth, row, 0, 1, 2);
  grid->addWidget(prompts, row++, 2, 1, 2);
  grid->addWidget(login_prompt_label, row, 0);
  grid->addWidget(login_prompt, row, 1);
  grid->addWidget(password_prompt_label, row, 2);
  grid->addWidget(password_prompt, row++, 3);
  grid->addWidget(login_label, row, 0);
  grid->addWidget(login, row, 1);
  grid->addWidget(password_label, row, 2);
  grid->addWidget(password, row++, 3);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(add);
  buttons->addWidget(done);
  buttons->addWidget(close);
  auto* top = new QVBoxLayout(this);
  top->addLayout(grid);
  top->addLayout(buttons);
}

void PortDialog::Connect() {
  auto button = [this](C c) { return static_cast<QAbstractButton*>(Control(c)); };
  // Each click copies the button's checked state into the rule, which updates form_, and then
  // re-renders. Radio rules ignore the flag.
  auto on_click = [&](C c, auto rule) {
    connect(button(c), &QAbstractButton::clicked, this, [this, rule](bool checked) {
      rule(form_, checked);
      Render();
    });
  };
  on_click(C::kIp, [](PortForm& f, bool on) { OnIpClicked(f, on); });
  on_click(C::kIpx, [](PortForm& f, bool on) { OnIpxClicked(f, on); });
  on_click(C::kWildcard, [](PortForm& f, bool on) { OnWildcardClicked(f, on); });
  on_click(C::kAuthentication, [](PortForm& f, bool on) { OnAuthenticationClicked(f, on); });
  on_click(C::kRaw, [](PortForm& f, bool) { OnRawClicked(f); });
  on_click(C::kQen, [](PortForm& f, bool) { OnQenClicked(f); });
  on_click(C::kTelnet, [](PortForm& f, bool) { OnTelnetClicked(f); });
  on_click(C::kDirect, [](PortForm& f, bool) { OnDirectClicked(f); });
  on_click(C::kAutoDiscovery, [](PortForm& f, bool) { OnAutoDiscoveryClicked(f); });
  on_click(C::kLineDefaultsYes, [](PortForm& f, bool) { OnLineDefaultsClicked(f, true); });
  on_click(C::kLineDefaultsNo, [](PortForm& f, bool) { OnLineDefaultsClicked(f, false); });
  on_click(C::kEditPrompts, [](PortForm& f, bool) { OnEditPromptsClicked(f); });

  for (C c : {C::kConnectTime, C::kServer, C::kGeneral, C::kSpecific, C::kPortNumber,
              C::kLoginPrompt, C::kPasswordPrompt, C::kLogin, C::kPassword}) {
    // Any change but the form's own: typing, pasting, a screen reader setting the text.
    connect(static_cast<QLineEdit*>(Control(c)), &QLineEdit::textChanged, this,
            [this, c](const QString& text) {
              // Render's own setText also fires textChanged. Without this check, mirroring the
              // form would feed its text back into OnTextEdited.
              if (!rendering_) OnTextEdited(c, text);
            });
  }
  connect(static_cast<QComboBox*>(Control(C::kComList)), &QComboBox::currentIndexChanged, this,
          [this](int index) {
            // Index changes caused by Render clearing, refilling or reselecting the combo are
            // ignored, so only the user's pick updates com_selected.
            if (!rendering_) form_.com_selected = index;
          });
  connect(button(C::kAdd), &QAbstractButton::clicked, this, &PortDialog::OnAdd);
  // Done rejects the dialog; Close goes through OnClose, which accepts it after the restart
  // question.
  connect(button(C::kDone), &QAbstractButton::clicked, this, &QDialog::reject);
  connect(button(C::kClose), &QAbstractButton::clicked, this, &PortDialog::OnClose);
}

void PortDialog::OnTextEdited(C c, const QString& text) {
  form_[c].text = text.toStdString();
  if (c == C::kConnectTime) {
    // When ClampConnectTime returns a value, that value replaces the typed text, and Render puts
    // it into the field under the rendering_ guard.
    if (auto clamped = ClampConnectTime(form_[c].text)) {
      form_[c].text = *clamped;
      Render();
    }
  } else if (c == C::kPortNumber) {
    form_.port_number = form_[c].text;  // what the Telnet radio brings back after QEN
  }
}

void PortDialog::Render() {
  rendering_ = true;
  setWindowTitle(QString::fromStdString(form_.caption));
  // An exclusive group cannot show none of its radios, which the form may ask for.
  for (QButtonGroup* group : radio_groups_) group->setExclusive(false);
  // Every control gets its enabled state. Line edits then get their text, the Add, Done and Close
  // buttons their caption, and every other button its checked state. Add is never hidden.
  for (size_t i = 0; i < widgets_.size(); ++i) {
    const C c = static_cast<C>(i);
    QWidget* w = widgets_[i];
    const ControlState& s = form_[c];
    w->setEnabled(s.enabled);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
      const QString text = QString::fromStdString(s.text);
      // Setting the text only when it differs keeps the cursor and selection of a field the user
      // is typing in.
      if (e->text() != text) e->setText(text);
    } else if (c == C::kAdd || c == C::kDone || c == C::kClose) {
      auto* b = static_cast<QPushButton*>(w);
      b->setText(QString::fromStdString(s.text));
      if (c != C::kAdd) b->setVisible(s.visible);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      if (b->isChecked() != s.checked) b->setChecked(s.checked);
    }
  }
  auto* com = static_cast<QComboBox*>(Control(C::kComList));
  QStringList items;
  for (const std::string& name : form_.com_list) items << QString::fromStdString(name);
  QStringList shown;
  for (int i = 0; i < com->count(); ++i) shown << com->itemText(i);
  // The combo is refilled only when the names differ. setCurrentIndex with -1 leaves it with no
  // current item.
  if (shown != items) {
    com->clear();
    com->addItems(items);
  }
  com->setCurrentIndex(form_.com_selected);
  // Exclusivity returns so that user clicks keep at most one radio on in each group.
  for (QButtonGroup* group : radio_groups_) group->setExclusive(true);
  rendering_ = false;
}

void PortDialog::Show(const ShownMessage& message) {
  services_.boxes.Show(this, message.text, "", MessageButtons::kOk, message.icon);
}

void PortDialog::ShowAll(const std::vector<ShownMessage>& messages) {
  for (const ShownMessage& m : messages) Show(m);
}

void PortDialog::Focus(C c) {
  QWidget* w = Control(c);
  w->setFocus();
  // Selecting the whole text lets the user retype a refused or invalid value in one go.
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
}

void PortDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // initialised_ is set at the start of Initialise, so a direct call before the show keeps the
  // show from running the set-up again.
  if (!initialised_) Initialise();
}

void PortDialog::Initialise() {
  initialised_ = true;
  if (form_.mode == PortDialogMode::kProperties) {
    InitialiseProperties();
  } else {
    InitialiseAdd();
  }
}

void PortDialog::InitialiseAdd() {
  const auto free_names = ReadFreeNames();
  // InitAddMode returns false when the names could not be read, so at most one of the two messages
  // below appears. Render runs first so the box opens over the updated form.
  const bool none_left = InitAddMode(form_, free_names);
  Render();
  Control(C::kComList)->setFocus();
  if (!free_names) Show({kUnableToOpenRegistryText, MessageIcon::kError});
  if (none_left) Show({kNoMorePortsText, MessageIcon::kInformation});
}

void PortDialog::InitialiseProperties() {
  reg::Result opened = reg::ERROR_SUCCESS;
  bool found = false;
  // The callback returns false once a DOS device name equals the port, and found holds the result
  // of the last comparison.
  common::EnumPortKeys(
      common::kConsolePortKeys,
      [&](const char*, const char* dos_devices) {
        found = properties_port_ == dos_devices;
        return !found;
      },
      &opened);
  // A missing key store counts as an empty one: the port is simply not found. Any other error
  // shows only the port's name in a disabled list and leaves the rest of the form as built.
  if (opened != reg::ERROR_SUCCESS && opened != reg::ERROR_FILE_NOT_FOUND) {
    form_.com_list = {properties_port_};
    form_.com_selected = 0;
    form_[C::kComList].enabled = false;
    Render();
    Show({kUnableToOpenRegistryText, MessageIcon::kError});
    return;
  }
  std::optional<PortKeyValues> key;
  // Connect time and line defaults are read only for a listed port; otherwise InitPropertiesMode
  // shows a connect time of 0 and neither line-default radio.
  if (found) {
    reg::Dword connect_time = 0, use_line_defaults = 0;
    common::LookupPortKey(properties_port_.c_str(), &connect_time, &use_line_defaults,
                          common::kConsolePortKeys);
    key = PortKeyValues{static_cast<int>(connect_time), static_cast<int>(use_line_defaults)};
  }
  common::MappingRecord record;
  const bool mapped = common::ReadMappingRecord(properties_port_.c_str(),
                                                common::MappingReader::kConsole, &record) == 0;
  InitPropertiesMode(form_, properties_port_, key, mapped ? &record : nullptr);
  Render();
}

void PortDialog::OnAdd() {
  // RunAddSequence may change the form as well as decide whether to store, so Render runs before
  // its messages are shown.
  const AddResult result = RunAddSequence(form_);
  Render();
  ShowAll(result.messages);
  // Nothing was stored: the dialog stays open and, if the result names a control, focus goes
  // there.
  if (!result.stored) {
    if (result.focus) Focus(*result.focus);
    return;
  }
  last_added_ = result.port_name;
  // In properties or configuration mode, one stored port ends the dialog with Accepted, which
  // RunConfigurationMode counts.
  if (form_.mode == PortDialogMode::kProperties || configuration_mode_) {
    accept();
    return;
  }
  // In plain add mode Done is hidden and Close shown, so leaving now offers the restart.
  // InitialiseAdd rereads the free names and resets the mapping fields for the next port.
  form_[C::kDone].visible = false;
  form_[C::kClose].visible = true;
  InitialiseAdd();
}

void PortDialog::OnClose() {
  const MessageAnswer answer =
      services_.boxes.Show(this, kRestartQuestionText, kRestartQuestionCaption,
                           MessageButtons::kYesNo, MessageIcon::kInformation);
  if (answer == MessageAnswer::kYes) {
    // A nonzero result from Restart is reported as a failed shutdown. Both answers end with
    // accept().
    if (services_.driver_restart.Restart() != 0) Show({kRestartFailedText, MessageIcon::kError});
  } else {
    Show({kRestartReminderText, MessageIcon::kInformation});
  }
  accept();
}

void PortDialog::ExpandWildcardField(C c) {
  // The pattern width depends on the field: Specific, General, or otherwise Server.
  const size_t width = c == C::kSpecific ? kSpecificPatternWidth
                       : c == C::kGeneral ? kGeneralPatternWidth
                                          : kServerPatternWidth;
  const WildcardResult result = ExpandWildcard(form_[c].text, width);
  // The expanded text is always written back, even when the expansion is refused.
  form_[c].text = result.text;
  Render();
  if (result.refused) {
    Show({kWildcardRefusedText, MessageIcon::kNone});
    Focus(c);
  }
}

bool PortDialog::eventFilter(QObject* watched, QEvent* event) {
  // A dialog that is closing has no field to check.
  if (event->type() == QEvent::FocusOut && !in_focus_check_ && isVisible()) {
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    // A message box or another window taking the focus is not the user leaving the field.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      for (C c : {C::kServer, C::kGeneral, C::kSpecific}) {
        if (watched == Control(c)) {
          in_focus_check_ = true;
          ExpandWildcardField(c);
          in_focus_check_ = false;
        }
      }
    }
  }
  // The event is always passed on, so the line edit still handles its own focus loss.
  return QDialog::eventFilter(watched, event);
}

}  // namespace orvi::console
