// Delete Port, Delete All Ports, Unmap and the commands that run the dialogs modally.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "common/mapping_record_store.h"
#include "common/port_keys.h"
#include "common/serial_device_map.h"
#include "console/ports/map_to_port_dialog.h"
#include "console/ports/port_commands.h"
#include "console/ports/port_dialog.h"
#include "tests/support/store_root_test.h"
#include "tests/support/console_fakes.h"

namespace orvi::console {
namespace {

using namespace std::string_literals;
using orvi::testing::PortKeyPath;

// Fixture: COM5 and COM6 each have a port key, a serial comm entry and the mapping kRecord. A
// physical COM1 under \Device\Serial0 must survive every command and keeps COM1 from being
// offered.
class PortCommandsTest : public orvi::testing::StoreRootTest {
 protected:
  void SetUp() override {
    StoreRootTest::SetUp();
    for (const char* port : {"COM5", "COM6"}) {
      ASSERT_EQ(common::CreatePortKey(port, 0, 0), reg::ERROR_SUCCESS);
      ASSERT_EQ(common::AddSerialCommEntry(port), reg::ERROR_SUCCESS);
      SetRaw(common::kProductKeyPath, port, reg::REG_MULTI_SZ, kRecord);
    }
    SetRaw(common::kSerialCommKeyPath, "\\Device\\Serial0", reg::REG_SZ, "COM1\0"s);
  }
  // Runs `click` on the dialog the command opens, once it is up.
  template <class Dialog>
  static void WhenUp(std::function<void(Dialog&)> act) {
    // A zero timeout queues the action until the command's modal dialog is running. An ASSERT in
    // the lambda returns only from the lambda.
    QTimer::singleShot(0, [act] {
      auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      act(*d);
    });
  }

  const std::string kRecord = "IP\0QEN\0" "599\0" "1\0????????\0????????\0????????\0????????\0"
                              "1\0s\0G\0P\0\0\0"s;
  orvi::testing::FakeConsoleServices fakes_;
};

// The queued No makes the first call return false and keep ORVI5. With that answer used up, the
// second call asks the same question again and removes COM5's key, mapping and serial entry,
// leaving COM6 and COM1 as they were.
TEST_F(PortCommandsTest, DeletePortTakesItsKeyMappingAndSerialEntryAfterYes) {
  fakes_.boxes.answers = {MessageAnswer::kNo};
  EXPECT_FALSE(RunDeletePort(nullptr, fakes_.services, "COM5"));
  EXPECT_TRUE(KeyExists(PortKeyPath("ORVI5")));

  EXPECT_TRUE(RunDeletePort(nullptr, fakes_.services, "COM5"));
  EXPECT_EQ(fakes_.boxes.Texts(), (std::vector<std::string>{"Do you really want to remove port COM5 ?",
                                                            "Do you really want to remove port COM5 ?"}));
  EXPECT_EQ(fakes_.boxes.shown[0].icon, MessageIcon::kInformation);
  EXPECT_FALSE(KeyExists(PortKeyPath("ORVI5")));
  EXPECT_EQ(Get(common::kProductKeyPath, "COM5"), "<absent>");
  EXPECT_EQ(Get(common::kSerialCommKeyPath, "ORVI5"), "<absent>");
  // The others stay.
  EXPECT_TRUE(KeyExists(PortKeyPath("ORVI6")));
  EXPECT_EQ(Get(common::kProductKeyPath, "COM6"), kRecord);
  EXPECT_EQ(Get(common::kSerialCommKeyPath, "\\Device\\Serial0"), "COM1\0"s);
}

// Passing false makes the call return false without asking. A No keeps everything. The last call
// removes both keys and every mapping value, and leaves only the physical serial entry.
TEST_F(PortCommandsTest, DeleteAllPortsLeavesPhysicalPorts) {
  EXPECT_FALSE(RunDeleteAllPorts(nullptr, fakes_.services, false));
  EXPECT_TRUE(fakes_.boxes.shown.empty());
  fakes_.boxes.answers = {MessageAnswer::kNo};
  EXPECT_FALSE(RunDeleteAllPorts(nullptr, fakes_.services, true));
  EXPECT_TRUE(KeyExists(PortKeyPath("ORVI5")));
  EXPECT_TRUE(RunDeleteAllPorts(nullptr, fakes_.services, true));
  EXPECT_EQ(fakes_.boxes.shown.back().text, kDeleteAllQuestionText);
  EXPECT_EQ(fakes_.boxes.shown.back().icon, MessageIcon::kQuestion);
  EXPECT_FALSE(KeyExists(PortKeyPath("ORVI5")));
  EXPECT_FALSE(KeyExists(PortKeyPath("ORVI6")));
  EXPECT_EQ(ValueNames(common::kProductKeyPath), std::vector<std::string>{});
  EXPECT_EQ(ValueNames(common::kSerialCommKeyPath), std::vector<std::string>{"\\Device\\Serial0"});
}

// Unmapping removes only the mapping value. Unmapping COM5 again, with nothing left to remove,
// still returns true and leaves COM6's record as it was.
TEST_F(PortCommandsTest, UnmapKeepsThePort) {
  EXPECT_TRUE(RunUnmapPort(nullptr, fakes_.services, "COM5"));
  EXPECT_EQ(fakes_.boxes.Texts(), std::vector<std::string>{kUnmapQuestionText});
  EXPECT_EQ(Get(common::kProductKeyPath, "COM5"), "<absent>");
  EXPECT_TRUE(KeyExists(PortKeyPath("ORVI5")));
  // A port without a mapping: nothing changes, the branch is still refilled.
  EXPECT_TRUE(RunUnmapPort(nullptr, fakes_.services, "COM5"));
  EXPECT_EQ(Get(common::kProductKeyPath, "COM6"), kRecord);
}

// Two Adds then Close: COM1 is physical, so the ports added are COM2 and COM3, and the last one is
// returned. Rejecting the dialog returns an empty name.
TEST_F(PortCommandsTest, AddNewPortReturnsThePortAddedLast) {
  WhenUp<PortDialog>([](PortDialog& d) {
    static_cast<QPushButton*>(d.Control(PortControl::kAdd))->click();
    static_cast<QPushButton*>(d.Control(PortControl::kAdd))->click();
    static_cast<QPushButton*>(d.Control(PortControl::kClose))->click();
  });
  fakes_.boxes.answers = {MessageAnswer::kNo};
  EXPECT_EQ(RunAddNewPort(nullptr, fakes_.services), "COM3");  // COM1 physical, COM2 then COM3
  EXPECT_TRUE(KeyExists(PortKeyPath("ORVI2")));
  EXPECT_TRUE(KeyExists(PortKeyPath("ORVI3")));

  WhenUp<PortDialog>([](PortDialog& d) { d.reject(); });
  EXPECT_EQ(RunAddNewPort(nullptr, fakes_.services), "");
}

// Each Add is followed by a newly queued action, so each new dialog gets the next click and the
// third gets Done. The count returned is the two ports added, the default-login callback runs
// once, and no box is shown.
TEST_F(PortCommandsTest, ConfigurationModeShowsTheDefaultLoginThenAddsUntilDone) {
  int default_logins = 0;
  // Two ports added, then Done.
  WhenUp<PortDialog>([&](PortDialog& d) {
    static_cast<QPushButton*>(d.Control(PortControl::kAdd))->click();
    WhenUp<PortDialog>([&](PortDialog& d2) {
      static_cast<QPushButton*>(d2.Control(PortControl::kAdd))->click();
      WhenUp<PortDialog>([](PortDialog& d3) {
        static_cast<QPushButton*>(d3.Control(PortControl::kDone))->click();
      });
    });
  });
  EXPECT_EQ(RunConfigurationMode(fakes_.services, [&] { ++default_logins; }), 2);
  EXPECT_EQ(default_logins, 1);
  EXPECT_TRUE(KeyExists(PortKeyPath("ORVI2")));
  EXPECT_TRUE(KeyExists(PortKeyPath("ORVI3")));
  EXPECT_TRUE(fakes_.boxes.shown.empty());  // no restart question in configuration mode
}

// Rejecting leaves COM6's record as it was. After Map, the record is rewritten, and its first 13
// bytes are "IP\0" (3), "QEN\0" (4), "599\0" (4) and "1\0" (2).
TEST_F(PortCommandsTest, MapLineToAChosenPortWritesAfterMapAndNothingAfterCancel) {
  const LineToMap line{kLineNetworkIp, "dadi", "Port3", "LINE3", ""};
  WhenUp<MapToPortDialog>([](MapToPortDialog& d) { d.reject(); });
  EXPECT_FALSE(RunMapLineToPort(nullptr, fakes_.services, line, "COM6", '1'));
  EXPECT_EQ(Get(common::kProductKeyPath, "COM6"), kRecord);

  WhenUp<MapToPortDialog>([](MapToPortDialog& d) { d.MapButton()->click(); });
  EXPECT_TRUE(RunMapLineToPort(nullptr, fakes_.services, line, "COM6", '1'));
  EXPECT_EQ(Get(common::kProductKeyPath, "COM6").substr(0, 13), "IP\0QEN\0" "599\0" "1\0"s);
  EXPECT_NE(Get(common::kProductKeyPath, "COM6"), kRecord);
}

}  // namespace
}  // namespace orvi::console
