/*
 * Runs each port command as a modal dialog or a yes/no question, followed by the matching store
 * call, and returns to the caller whether to refresh. Delete, delete-all and unmap ask through
 * services.boxes and touch the store only after a Yes. The map commands build a MapToPortDialog.
 * Without a preselected port the dialog writes the mapping itself; with one, this file reads the
 * dialog's choice after it closes and calls WriteLineMapping.
 */
#include "console/ports/port_commands.h"

#include "common/mapping_record_store.h"
#include "common/port_removal.h"
#include "console/ports/map_to_port_dialog.h"
#include "console/ports/port_dialog.h"
#include "console/ui/message_boxes.h"

namespace orvi::console {

std::string DeletePortQuestion(const std::string& port_name) {
  return "Do you really want to remove port " + port_name + " ?";
}

std::string RunAddNewPort(QWidget* parent, ConsoleServices& services) {
  PortDialog dialog(services, false, parent);
  dialog.exec();
  return dialog.LastAddedPort();
}

void RunPortProperties(QWidget* parent, ConsoleServices& services, const std::string& port_name) {
  PortDialog dialog(services, false, parent);
  dialog.SetPortForProperties(port_name);
  dialog.exec();
}

bool RunDeletePort(QWidget* parent, ConsoleServices& services, const std::string& port_name) {
  if (services.boxes.Show(parent, DeletePortQuestion(port_name), "", MessageButtons::kYesNo,
                          MessageIcon::kInformation) != MessageAnswer::kYes) {
    return false;
  }
  // A negative key means the removal failed. The error is shown, but true is still returned, so
  // the caller refreshes in either case.
  const common::PortRemoval removal = common::DeletePort(port_name.c_str());
  if (removal.key < 0) {
    services.boxes.Show(parent, kPortNotRemovedText, "", MessageButtons::kOk, MessageIcon::kError);
  }
  return true;
}

bool RunDeleteAllPorts(QWidget* parent, ConsoleServices& services, bool ports_exist) {
  if (!ports_exist) return false;
  if (services.boxes.Show(parent, kDeleteAllQuestionText, "", MessageButtons::kYesNo,
                          MessageIcon::kQuestion) != MessageAnswer::kYes) {
    return false;
  }
  // A negative result from DeleteAllPorts is reported as nothing to refresh.
  return common::DeleteAllPorts() >= 0;
}

bool RunUnmapPort(QWidget* parent, ConsoleServices& services, const std::string& port_name) {
  if (services.boxes.Show(parent, kUnmapQuestionText, "", MessageButtons::kYesNo,
                          MessageIcon::kInformation) != MessageAnswer::kYes) {
    return false;
  }
  common::DeleteMappingRecord(port_name.c_str());
  return true;
}

bool RunMapLine(QWidget* parent, ConsoleServices& services, const LineToMap& line) {
  MapToPortDialog dialog(services, line, parent);
  return dialog.exec() == QDialog::Accepted;
}

bool RunMapLineToPort(QWidget* parent, ConsoleServices& services, const LineToMap& line,
                      const std::string& port_name, char kind) {
  MapToPortDialog dialog(services, line, parent);
  dialog.SetPreselectedPort(port_name);
  dialog.SetKind(kind);
  // An accepted dialog that leaves the port number empty writes nothing and counts as no mapping.
  if (dialog.exec() != QDialog::Accepted || dialog.PortNumber().empty()) return false;
  if (WriteLineMapping(dialog.ChosenPort(), dialog.Protocol(), dialog.PortNumber(), line) !=
      reg::ERROR_SUCCESS) {
    services.boxes.Show(parent, kLineMappingNotStoredText, "", MessageButtons::kOk,
                        MessageIcon::kError);
    return false;
  }
  return true;
}

int RunConfigurationMode(ConsoleServices& services, const std::function<void()>& default_login) {
  default_login();
  int added = 0;
  for (;;) {
    // Each pass builds a fresh dialog in configuration mode, where storing one port accepts it.
    // Each Accepted result counts as one added port, and any other end stops the loop.
    PortDialog dialog(services, true, nullptr);
    if (dialog.exec() != QDialog::Accepted) break;
    ++added;
  }
  return added;
}

}  // namespace orvi::console
