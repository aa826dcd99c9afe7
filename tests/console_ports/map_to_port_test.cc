// "Map To Port" in an offscreen window.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "common/port_keys.h"
#include "console/ports/map_to_port_dialog.h"
#include "tests/support/store_root_test.h"
#include "tests/console_ports/form_helpers.h"
#include "tests/support/console_fakes.h"

namespace orvi::console {
namespace {

using namespace std::string_literals;

// Fixture: the ports are created out of order (COM5, COM10, COM7). telnet_line_ has an
// authentication state ("Enable"); dadi_line_ has an empty authentication column.
class MapToPortTest : public orvi::testing::StoreRootTest {
 protected:
  void SetUp() override {
    StoreRootTest::SetUp();
    for (const char* port : {"COM5", "COM10", "COM7"}) {
      ASSERT_EQ(common::CreatePortKey(port, 0, 0), reg::ERROR_SUCCESS);
    }
  }
  orvi::testing::FakeConsoleServices fakes_;
  const LineToMap telnet_line_{kLineNetworkIp, "agsrv", "Port1", "LINE1", "Enable"};
  const LineToMap dadi_line_{kLineNetworkIp, "dadi", "Port3", "LINE3", ""};
};

// The list is sorted as text: "COM10" comes before "COM5" because '1' < '5', and the first entry
// is selected. The DADI dialog starts on QEN with the port field off; Raw turns the field on and
// QEN turns it off again.
TEST_F(MapToPortTest, ListsThePortsSortedAndStartsWithTheLinesProtocol) {
  MapToPortDialog d(fakes_.services, telnet_line_);
  d.Initialise();
  EXPECT_EQ(d.windowTitle(), "Map To Port");
  ASSERT_EQ(d.PortList()->count(), 3);
  EXPECT_EQ(d.PortList()->itemText(0), "COM10");
  EXPECT_EQ(d.PortList()->itemText(1), "COM5");
  EXPECT_EQ(d.PortList()->currentIndex(), 0);
  EXPECT_FALSE(d.Qen()->isEnabled());
  EXPECT_TRUE(d.Telnet()->isChecked());
  EXPECT_TRUE(d.PortField()->isEnabled());

  MapToPortDialog dadi(fakes_.services, dadi_line_);
  dadi.Initialise();
  EXPECT_TRUE(dadi.Qen()->isChecked());
  EXPECT_FALSE(dadi.PortField()->isEnabled());
  dadi.Raw()->click();
  EXPECT_TRUE(dadi.PortField()->isEnabled());
  dadi.Qen()->click();
  EXPECT_FALSE(dadi.PortField()->isEnabled());
}

TEST_F(MapToPortTest, MapWritesTheLinesRecordWithTheSavedLogin) {
  // A login saved under the server's name in the defaults key is copied into the record. Its four
  // elements follow the "0" element, and server, LINE1 and Port1 end the record.
  SetRaw(common::kDefaultsKeyPath, "agsrv", reg::REG_MULTI_SZ, "login:\0????????\0bob\0pw\0\0"s);
  MapToPortDialog d(fakes_.services, telnet_line_);
  d.Initialise();
  d.PortList()->setCurrentIndex(d.PortList()->findText("COM7"));
  // keyClicks types into the field as a user would, so the dialog's own input handling runs before
  // Map.
  QTest::keyClicks(d.PortField(), "20010");
  d.MapButton()->click();
  EXPECT_TRUE(fakes_.boxes.shown.empty());
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(testing::Readable(Get(common::kProductKeyPath, "COM7")),
            testing::Readable("IP\0Telnet\0" "20010\0" "0\0login:\0????????\0bob\0pw\0"
                              "0\0agsrv\0LINE1\0Port1\0\0\0"s));
}

// Each row gets fresh fakes, so its boxes start empty. 0 and 65535 are the accepted ends and 65536
// is one past. Empty text and "2x" are refused as well, with kMapPortRangeText and a cleared
// field.
TEST_F(MapToPortTest, PortNumberFromZeroTo65535) {
  struct Row {
    const char* typed;
    bool accepted;
  } rows[] = {{"0", true}, {"65535", true}, {"65536", false}, {"", false}, {"2x", false}};
  for (const Row& row : rows) {
    orvi::testing::FakeConsoleServices fakes;
    MapToPortDialog d(fakes.services, telnet_line_);
    d.Initialise();
    QTest::keyClicks(d.PortField(), row.typed);
    d.MapButton()->click();
    EXPECT_EQ(d.result() == QDialog::Accepted, row.accepted) << row.typed;
    if (!row.accepted) {
      EXPECT_EQ(fakes.boxes.Texts(), std::vector<std::string>{kMapPortRangeText}) << row.typed;
      EXPECT_EQ(d.PortField()->text(), "") << row.typed;
    }
  }
}

// With a preselected port, the combo shows it and is disabled. Map only records the choice (COM5,
// QEN, 599) and writes nothing under COM5, so the caller is left to write the record.
TEST_F(MapToPortTest, APreselectedPortIsFixedAndTheCallerWrites) {
  MapToPortDialog d(fakes_.services, dadi_line_);
  d.SetPreselectedPort("COM5");
  d.SetKind('1');
  d.Initialise();
  EXPECT_EQ(d.PortList()->currentText(), "COM5");
  EXPECT_FALSE(d.PortList()->isEnabled());
  d.MapButton()->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.ChosenPort(), "COM5");
  EXPECT_EQ(d.Protocol(), "QEN");
  EXPECT_EQ(d.PortNumber(), "599");
  EXPECT_EQ(Get(common::kProductKeyPath, "COM5"), "<absent>");
}

// Nothing selects a port, so the first sorted entry, COM10, receives the record. substr(0, 12)
// covers "IPX\0QEN\0599\0": 4 + 4 + 4 bytes.
TEST_F(MapToPortTest, IpxLinesAreOfferedQen) {
  const LineToMap ipx{kLineNetworkIpx, "ipxsrv", "Port4", "LINE4", "Disable"};
  MapToPortDialog d(fakes_.services, ipx);
  d.Initialise();
  EXPECT_TRUE(d.Qen()->isEnabled());
  EXPECT_TRUE(d.Qen()->isChecked());
  d.MapButton()->click();
  EXPECT_EQ(Get(common::kProductKeyPath, "COM10").substr(0, 12), "IPX\0QEN\0" "599\0"s);
}

// Deleting the port parameters tree removes every port key, so the list is empty and Map is
// disabled. A preselected port with no key (COM9) disables Map too.
TEST_F(MapToPortTest, NoPortToMapToDisablesMap) {
  DeleteTree(common::kPortParametersKeyPath);
  MapToPortDialog d(fakes_.services, dadi_line_);
  d.Initialise();
  EXPECT_EQ(d.PortList()->count(), 0);
  EXPECT_FALSE(d.MapButton()->isEnabled());

  MapToPortDialog gone(fakes_.services, dadi_line_);
  gone.SetPreselectedPort("COM9");
  gone.Initialise();
  EXPECT_FALSE(gone.MapButton()->isEnabled());
}

// With the product key deleted, the write fails. The dialog shows kLineMappingNotStoredText with
// an error icon and stays unaccepted.
TEST_F(MapToPortTest, AMappingThatCannotBeWrittenSaysSo) {
  DeleteTree(common::kProductKeyPath);
  MapToPortDialog d(fakes_.services, dadi_line_);
  d.Initialise();
  d.MapButton()->click();
  EXPECT_EQ(fakes_.boxes.Texts(), std::vector<std::string>{kLineMappingNotStoredText});
  EXPECT_EQ(fakes_.boxes.shown[0].icon, MessageIcon::kError);
  EXPECT_NE(d.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace orvi::console
