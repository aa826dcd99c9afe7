// The port commands of the frame: Add New Port, Delete Port, Delete All Ports, Map Port, Unmap
// Port and Port Properties. Their dialogs live in console/ports/.
//
// The selected port: Tree()->currentItem() when Tree()->SelectedKind() is TreeItemKind::kPort,
// else the list's row List()->Text(List()->SelectionMark(), 0) while the list shows ports
// (List()->Content() == ListContent::kPorts). After changing ports: RefillPorts(), then
// SelectVirtualPorts() or RefillList().

#include "console/app/main_frame.h"

namespace orvi::console {

void MainFrame::OnAddNewPort() {}
void MainFrame::OnDeleteAllPorts() {}
void MainFrame::OnDeletePort() {}
void MainFrame::OnMapPort() {}
void MainFrame::OnUnmapPort() {}
void MainFrame::OnPortProperties() {}

}  // namespace orvi::console
