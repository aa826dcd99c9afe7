// The port commands of the frame: Add New Port, Delete Port, Delete All Ports, Map Port, Unmap
// Port and Port Properties. Their dialogs live in console/ports/.

#include <QTreeWidgetItem>

#include "console/app/main_frame.h"
#include "console/ports/port_commands.h"
#include "console/views/line_list.h"
#include "console/views/server_tree.h"

namespace orvi::console {
namespace {

// The port a command acts on: the tree's caret when it is a port, else column 0 of the list's
// selection-mark row.
std::string PortForCommand(MainFrame& frame) {
  ServerTree* tree = frame.Tree();
  if (tree->SelectedKind() == TreeItemKind::kPort && tree->Selected() != nullptr) {
    return tree->Selected()->text(0).toStdString();
  }
  const int row = frame.List()->SelectionMark();
  return row < 0 ? std::string() : frame.List()->Text(row, 0).toStdString();
}

void PortsChanged(MainFrame& frame) {
  frame.RefillPorts();
  frame.SelectVirtualPorts();
}

}  // namespace

void MainFrame::OnAddNewPort() {
  RunAddNewPort(this, services_);
  PortsChanged(*this);
}

void MainFrame::OnDeleteAllPorts() {
  const bool ports_exist = Tree()->VirtualPorts() != nullptr && Tree()->VirtualPorts()->childCount() > 0;
  if (RunDeleteAllPorts(this, services_, ports_exist)) PortsChanged(*this);
}

void MainFrame::OnDeletePort() {
  const std::string port = PortForCommand(*this);
  if (port.empty()) return;
  if (RunDeletePort(this, services_, port)) PortsChanged(*this);
}

void MainFrame::OnMapPort() {
  // Only a line of a server can be mapped; the flag that enables this command says so too.
  const TreeItemKind selected = Tree()->SelectedKind();
  const int row = List()->SelectionMark();
  if ((selected != TreeItemKind::kIpServer && selected != TreeItemKind::kIpxServer) ||
      List()->Content() != ListContent::kLines || row < 0) {
    return;
  }
  LineToMap line;
  line.network = Tree()->SelectedServerKind();
  line.server_name = Tree()->SelectedServerName();
  line.specific_name = List()->Text(row, 0).toStdString();
  line.general_name = List()->Text(row, 1).toStdString();
  if (List()->ColumnCount() > 3) line.authentication = List()->Text(row, 3).toStdString();
  RunMapLine(this, services_, line);
}

void MainFrame::OnUnmapPort() {
  const std::string port = PortForCommand(*this);
  if (port.empty()) return;
  if (RunUnmapPort(this, services_, port)) PortsChanged(*this);
}

void MainFrame::OnPortProperties() {
  const std::string port = PortForCommand(*this);
  if (port.empty()) return;
  RunPortProperties(this, services_, port);
  // The list shows the port's mapping: show what was saved.
  RefillList();
}

}  // namespace orvi::console
