// The frame's port commands: which port they act on (the tree's caret or the list's row) and the
// refill of "Virtual Ports" after them.

#include <gtest/gtest.h>

#include "common/port_keys.h"
#include "console/ports/port_commands.h"
#include "console/ports/port_dialog.h"

#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include "tests/console/console_fixture.h"

namespace orvi::console {
namespace {

using namespace std::string_literals;
using orvi::testing::PortKeyPath;

// Fixture: COM5 and COM6 each get a port key and a mapping value under the product key, so
// "Virtual Ports" has two children once the tree is built.
class FramePortCommands : public testing::ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    for (const char* port : {"COM5", "COM6"}) {
      ASSERT_EQ(common::CreatePortKey(port, 0, 0), reg::ERROR_SUCCESS);
      // The s suffix keeps the embedded zero bytes. A plain literal would end the std::string at
      // the first zero, and the value would hold only "IP".
      SetRaw(common::kProductKeyPath, port, reg::REG_MULTI_SZ,
             "IP\0QEN\0" "599\0" "1\0?\0?\0?\0?\0" "1\0s\0G\0P\0\0\0"s);
    }
  }
  // The frame with its tree built (showing it would start a search).
  void Build() { ASSERT_TRUE(Tree().Rebuild()); }
  // Scans the children of "Virtual Ports" by their column-0 text and returns nullptr if none
  // match, so callers check for nullptr before they select the item.
  QTreeWidgetItem* PortItem(const char* name) {
    QTreeWidgetItem* ports = Tree().VirtualPorts();
    for (int i = 0; i < ports->childCount(); ++i) {
      if (ports->child(i)->text(0) == name) return ports->child(i);
    }
    return nullptr;
  }
};

// The tree's caret decides the port. COM5 is asked about by name, its key ORVI5 goes, the branch
// is refilled with COM6 alone, and the selection falls back to the branch itself.
TEST_F(FramePortCommands, DeletePortActsOnTheTreesPortAndRefillsTheBranch) {
  Build();
  ASSERT_NE(PortItem("COM5"), nullptr);
  Tree().SelectItem(PortItem("COM5"));
  Frame().OnDeletePort();
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{DeletePortQuestion("COM5")});
  EXPECT_FALSE(KeyExists(PortKeyPath("ORVI5")));
  EXPECT_EQ(Children(Tree().VirtualPorts()), std::vector<std::string>{"COM6"});
  EXPECT_EQ(Tree().Selected(), Tree().VirtualPorts());
}

// With the branch itself selected, the list holds both ports. The row order is not assumed, so
// COM6's row is found by its text.
TEST_F(FramePortCommands, UnmapActsOnTheListsRowWhenTheTreeShowsAllPorts) {
  Build();
  Tree().SelectItem(Tree().VirtualPorts());
  ASSERT_EQ(List().RowCount(), 2);
  const int row = List().Text(0, 0) == "COM6" ? 0 : 1;
  List().SetSelectionMark(row);
  Frame().OnUnmapPort();
  // Only COM6's mapping value goes. Both port keys stay, so the refilled branch still lists both
  // ports.
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{kUnmapQuestionText});
  EXPECT_EQ(Get(common::kProductKeyPath, "COM6"), "<absent>");
  EXPECT_NE(Get(common::kProductKeyPath, "COM5"), "<absent>");
  EXPECT_EQ(Children(Tree().VirtualPorts()), (std::vector<std::string>{"COM5", "COM6"}));
}

// The first call asks once and empties the branch. The second finds no ports and asks nothing, so
// exactly one box has been shown.
TEST_F(FramePortCommands, DeleteAllPortsAsksOnlyWhenThereArePorts) {
  Build();
  Frame().OnDeleteAllPorts();
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{kDeleteAllQuestionText});
  EXPECT_TRUE(Children(Tree().VirtualPorts()).empty());
  Frame().OnDeleteAllPorts();
  EXPECT_EQ(boxes_.shown.size(), 1u);
}

}  // namespace
}  // namespace orvi::console

namespace orvi::console {
namespace {

// The lambda, queued with a zero timeout, runs inside the modal dialog's event loop. It reads the
// port the dialog shows, checks the title and clicks kAdd, which lets OnPortProperties return.
TEST_F(FramePortCommands, PropertiesOpenTheTreesPortAndTheListShowsWhatWasSaved) {
  Build();
  Tree().SelectItem(PortItem("COM6"));
  std::string shown_port;
  QTimer::singleShot(0, [&] {
    auto* d = qobject_cast<PortDialog*>(QApplication::activeModalWidget());
    // An ASSERT inside the lambda returns only from the lambda, not from the test, so a missing
    // dialog shows up as this failure plus an empty shown_port.
    ASSERT_NE(d, nullptr);
    shown_port = static_cast<QComboBox*>(d->Control(PortControl::kComList))->currentText().toStdString();
    EXPECT_EQ(d->windowTitle(), "Virtual Port Properties");
    static_cast<QPushButton*>(d->Control(PortControl::kAdd))->click();
  });
  Frame().OnPortProperties();
  EXPECT_EQ(shown_port, "COM6");
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ(List().Text(0, 0), "COM6");
}

}  // namespace
}  // namespace orvi::console
