// The add sequence, the free COM list and list mappings against a real store.

#include <gtest/gtest.h>

#include "common/mapping_record_store.h"
#include "common/port_keys.h"
#include "console/ports/add_sequence.h"
#include "console/ports/free_com_list.h"
#include "console/ports/line_mapping.h"
#include "console/ports/line_menu_ports.h"
#include "console/ports/store_mapping.h"
#include "tests/support/store_root_test.h"
#include "tests/console_ports/form_helpers.h"

namespace orvi::console {
namespace {

using namespace testing;
using namespace std::string_literals;
using orvi::testing::PortKeyPath;

// PortStore runs the add sequence and the list and mapping code against a real store under the
// StoreRootTest root.
class PortStore : public orvi::testing::StoreRootTest {
 protected:
  // MessageTexts keeps only the message texts, so a whole run of messages compares in one EXPECT.
  static std::vector<std::string> MessageTexts(const AddResult& r) {
    std::vector<std::string> texts;
    for (const ShownMessage& m : r.messages) texts.push_back(m.text);
    return texts;
  }
  // The free list as the dialog reads it.
  static std::optional<std::vector<std::string>> FreeNames() {
    std::vector<std::string> serial, ports;
    // A nonzero result means the store could not be read. Returning nullopt then makes InitAddMode
    // stop as it does for an unreadable store.
    if (ReadTakenComNames(&serial, &ports) != 0) return std::nullopt;
    return FreeComList(serial, ports);
  }
  static PortForm AddFormFromStore() {
    PortForm f = NewPortForm(PortDialogMode::kAdd);
    InitAddMode(f, FreeNames());
    return f;
  }
  // Select leaves com_selected unchanged when the port is not listed, so the form keeps its
  // default selection.
  static void Select(PortForm& f, const std::string& port) {
    for (size_t i = 0; i < f.com_list.size(); ++i) {
      if (f.com_list[i] == port) f.com_selected = static_cast<int>(i);
    }
  }
};

// The add writes the ORVI7 port key with exactly three values in this order, and writes the
// mapping record under the product key. UseLineDefaults is 0 because the form opens with No, and
// ConnectTime is the typed 30.
TEST_F(PortStore, AddingCom7WritesOrvi7WithItsValuesAndMapping) {
  PortForm f = AddFormFromStore();
  Select(f, "COM7");
  f[C::kConnectTime].text = "30";
  OnIpClicked(f, true);
  OnTelnetClicked(f);
  f[C::kPortNumber].text = "20010";
  const AddResult r = RunAddSequence(f);
  EXPECT_TRUE(r.stored);
  EXPECT_TRUE(r.messages.empty());
  EXPECT_EQ(r.port_name, "COM7");
  const std::string key = PortKeyPath("ORVI7");
  EXPECT_EQ(ValueNames(key),
            (std::vector<std::string>{"DosDevices", "UseLineDefaults", "ConnectTime"}));
  EXPECT_EQ(Get(key, "DosDevices"), "COM7\0"s);
  EXPECT_EQ(Get(key, "UseLineDefaults"), "\0\0\0\0"s);
  EXPECT_EQ(Get(key, "ConnectTime"), "\x1e\0\0\0"s);
  EXPECT_EQ(Readable(Get(common::kProductKeyPath, "COM7")),
            Readable("IP\0Telnet\0" "20010\0" "1\0????????\0????????\0????????\0????????\0"
                     "1\0\0\0\0\0\0"s));
  // The list offers it no more.
  const auto names = FreeNames();
  ASSERT_TRUE(names);
  EXPECT_EQ(std::count(names->begin(), names->end(), "COM7"), 0);
}

// The COM number carries over to the key name, so COM64 gets ORVI64. Yes stores UseLineDefaults as
// 1. No network is checked, so no mapping record is written.
TEST_F(PortStore, Com64GetsOrvi64AndAnUnmappedPortNoRecord) {
  PortForm f = AddFormFromStore();
  Select(f, "COM64");
  f[C::kLineDefaultsYes].checked = true;
  ASSERT_TRUE(RunAddSequence(f).stored);
  EXPECT_EQ(Get(PortKeyPath("ORVI64"), "DosDevices"), "COM64\0"s);
  EXPECT_EQ(Get(PortKeyPath("ORVI64"), "UseLineDefaults"), "\1\0\0\0"s);
  EXPECT_EQ(Get(common::kProductKeyPath, "COM64"), "<absent>");
}

// Every refusal comes before any write: exactly one message, no ORVI7 key and no record for COM7.
// Each row builds a new form from the store, so no row depends on an earlier one.
TEST_F(PortStore, ARefusedAddLeavesNothingBehind) {
  struct Row {
    const char* name;
    std::function<void(PortForm&)> user;
    std::string message;
  } rows[] = {
      {"port number 0", [](PortForm& f) {
         OnIpClicked(f, true);
         OnRawClicked(f);
         f[C::kPortNumber].text = "0";
       },
       kPortRangeText},
      {"port number 65536", [](PortForm& f) {
         OnIpClicked(f, true);
         OnTelnetClicked(f);
         f[C::kPortNumber].text = "65536";
       },
       kPortRangeText},
      {"invalid login details", [](PortForm& f) {
         OnIpClicked(f, true);
         OnAuthenticationClicked(f, true);
         f[C::kPassword].text = "pw";
         f[C::kLoginPrompt].text = "";
       },
       kInvalidLoginDetailsText},
      {"wildcard without a server", [](PortForm& f) {
         OnIpClicked(f, true);
         OnWildcardClicked(f, true);
       },
       kEmptyServerNameText},
  };
  for (const Row& row : rows) {
    PortForm f = AddFormFromStore();
    Select(f, "COM7");
    row.user(f);
    const AddResult r = RunAddSequence(f);
    EXPECT_FALSE(r.stored) << row.name;
    EXPECT_EQ(MessageTexts(r), std::vector<std::string>{row.message}) << row.name;
    EXPECT_FALSE(KeyExists(PortKeyPath("ORVI7"))) << row.name;
    EXPECT_EQ(Get(common::kProductKeyPath, "COM7"), "<absent>") << row.name;
  }
}

// A range refusal empties the port field and names kPortNumber as the control to focus.
TEST_F(PortStore, RangeRefusalEmptiesThePortField) {
  PortForm f = AddFormFromStore();
  OnIpClicked(f, true);
  OnRawClicked(f);
  f[C::kPortNumber].text = "70000";
  const AddResult r = RunAddSequence(f);
  EXPECT_EQ(f[C::kPortNumber].text, "");
  EXPECT_EQ(r.focus, C::kPortNumber);
}

// With the product key deleted the mapping write fails, and an error-icon message says so. The
// ORVI7 port key is not left behind either.
TEST_F(PortStore, AMappingThatCannotBeWrittenSaysSoAndAddsNoPort) {
  DeleteTree(common::kProductKeyPath);
  PortForm f = AddFormFromStore();
  Select(f, "COM7");
  OnIpClicked(f, true);
  const AddResult r = RunAddSequence(f);
  EXPECT_FALSE(r.stored);
  EXPECT_EQ(MessageTexts(r), std::vector<std::string>{kMappingNotStoredText});
  EXPECT_EQ(r.messages[0].icon, MessageIcon::kError);
  EXPECT_FALSE(KeyExists(PortKeyPath("ORVI7")));
}

// Missing port-parameter and serial-map keys read as empty lists, not as a store error, so all 64
// names are free and the first add creates the ORVI7 key.
TEST_F(PortStore, AStoreWithoutPortKeysOrSerialMapHasEveryNameFreeAndTheFirstAddMakesTheKey) {
  DeleteTree(common::kPortParametersKeyPath);
  DeleteTree(common::kSerialCommKeyPath);
  const auto names = FreeNames();
  ASSERT_TRUE(names);
  EXPECT_EQ(names->size(), 64u);
  PortForm f = AddFormFromStore();
  Select(f, "COM7");
  ASSERT_TRUE(RunAddSequence(f).stored);
  EXPECT_EQ(Get(PortKeyPath("ORVI7"), "DosDevices"), "COM7\0"s);
}

TEST_F(PortStore, TakenNamesComeFromTheSerialMapAndThePortKeys) {
  // Serial-map values count as taken names; this one takes COM1.
  SetRaw(common::kSerialCommKeyPath, "\\Device\\Serial0", reg::REG_SZ, "COM1\0"s);
  // A 25-character value matches no COM name and takes nothing.
  SetRaw(common::kSerialCommKeyPath, "Wide", reg::REG_SZ, std::string(25, 'W') + "\0"s);
  SetRaw(PortKeyPath("ORVI3"), "DosDevices", reg::REG_SZ, "COM3\0"s);
  // DosDevices longer than 20 bytes blocks nothing; a missing one neither.
  SetRaw(PortKeyPath("ORVI4"), "DosDevices", reg::REG_SZ, "COM4" + std::string(20, '\0'));
  Create(PortKeyPath("ORVI6"));
  const auto names = FreeNames();
  ASSERT_TRUE(names);
  // 62 is 64 less COM1 and COM3; COM4 and COM6 stay free.
  EXPECT_EQ(names->size(), 62u);
  EXPECT_EQ(names->front(), "COM2");
  EXPECT_EQ(std::count(names->begin(), names->end(), "COM3"), 0);
  EXPECT_EQ(std::count(names->begin(), names->end(), "COM4"), 1);
  EXPECT_EQ(std::count(names->begin(), names->end(), "COM6"), 1);
}

// Reads the record and port key back as the dialog does, builds a properties form from them and
// runs the add sequence. The key values and the record come back byte for byte.
TEST_F(PortStore, PropertiesSaveRewritesTheKeyAndTheRecordUnchanged) {
  ASSERT_EQ(common::CreatePortKey("COM5", 1, 45), reg::ERROR_SUCCESS);
  const std::string record = "IP\0Telnet\0" "20010\0" "1\0login:\0Password:\0bob\0pw\0"
                             "0\0agsrv\0LINE1\0Port1\0\0\0"s;
  SetRaw(common::kProductKeyPath, "COM5", reg::REG_MULTI_SZ, record);
  common::MappingRecord loaded;
  ASSERT_EQ(common::ReadMappingRecord("COM5", common::MappingReader::kConsole, &loaded), 0);
  reg::Dword connect = 0, use_defaults = 0;
  ASSERT_EQ(common::LookupPortKey("COM5", &connect, &use_defaults, common::kConsolePortKeys), 0);
  PortForm f = PropertiesForm(&loaded, {static_cast<int>(connect), static_cast<int>(use_defaults)});
  const AddResult r = RunAddSequence(f);
  EXPECT_TRUE(r.stored);
  EXPECT_EQ(Get(PortKeyPath("ORVI5"), "ConnectTime"), "\x2d\0\0\0"s);
  EXPECT_EQ(Get(PortKeyPath("ORVI5"), "UseLineDefaults"), "\1\0\0\0"s);
  EXPECT_EQ(Readable(Get(common::kProductKeyPath, "COM5")), Readable(record));
}

// Each server's own entry under the defaults key supplies its line's credentials, with the
// record's fourth field 0. A line whose server has no entry takes the "Defaults" entry and gets 1.
// The records also show map kind 0 for the line marked "Enable" and 1 for the unmarked one.
TEST_F(PortStore, WriteLineMappingUsesTheServersLoginElseTheDefault) {
  SetRaw(common::kDefaultsKeyPath, "agsrv", reg::REG_MULTI_SZ,
         "login:\0????????\0bob\0pw\0\0"s);
  SetRaw(common::kDefaultsKeyPath, "Defaults", reg::REG_MULTI_SZ, "L:\0P:\0dflt\0dpw\0\0"s);
  const LineToMap own{kLineNetworkIp, "agsrv", "Port1", "LINE1", "Enable"};
  const LineToMap other{kLineNetworkIp, "other", "Port2", "LINE2", ""};
  ASSERT_EQ(WriteLineMapping("COM5", "Telnet", "23", own), reg::ERROR_SUCCESS);
  ASSERT_EQ(WriteLineMapping("COM6", "QEN", "599", other), reg::ERROR_SUCCESS);
  EXPECT_EQ(Readable(Get(common::kProductKeyPath, "COM5")),
            Readable("IP\0Telnet\0" "23\0" "0\0login:\0????????\0bob\0pw\0" "0\0agsrv\0LINE1\0"
                     "Port1\0\0\0"s));
  EXPECT_EQ(Readable(Get(common::kProductKeyPath, "COM6")),
            Readable("IP\0QEN\0" "599\0" "1\0L:\0P:\0dflt\0dpw\0" "1\0other\0LINE2\0Port2\0\0\0"s));
  // Mapping again replaces the record.
  ASSERT_EQ(WriteLineMapping("COM5", "Raw", "4001", other), reg::ERROR_SUCCESS);
  // "IP\0Raw\0" "4001\0" is 3 + 4 + 5 = 12 bytes, so this prefix shows that the record was
  // replaced with the new protocol and port.
  EXPECT_EQ(Get(common::kProductKeyPath, "COM5").substr(0, 12), "IP\0Raw\0" "4001\0"s);
}

TEST_F(PortStore, WriteLineMappingWithoutTheProductKeyFails) {
  DeleteTree(common::kProductKeyPath);
  const LineToMap line{kLineNetworkIp, "agsrv", "Port1", "LINE1", ""};
  // Without the product key there is nowhere to write the record, and WriteLineMapping returns an
  // error.
  EXPECT_NE(WriteLineMapping("COM5", "QEN", "599", line), reg::ERROR_SUCCESS);
}

}  // namespace
}  // namespace orvi::console

namespace orvi::console {
namespace {

class LineMenuStore : public orvi::testing::StoreRootTest {};

// ReadLineMenuPorts lists the port keys in COM number order, so COM5 comes before COM10. A port is
// marked mapped only when a record for it exists under the product key.
TEST_F(LineMenuStore, PortsMarkedWhenMapped) {
  ASSERT_EQ(common::CreatePortKey("COM10", 0, 0), reg::ERROR_SUCCESS);
  ASSERT_EQ(common::CreatePortKey("COM5", 0, 0), reg::ERROR_SUCCESS);
  SetRaw(common::kProductKeyPath, "COM10", reg::REG_MULTI_SZ, std::string("IP\0QEN\0\0", 8));
  const auto ports = ReadLineMenuPorts();
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].name, "COM5");
  EXPECT_FALSE(ports[0].mapped);
  EXPECT_EQ(ports[1].name, "COM10");
  EXPECT_TRUE(ports[1].mapped);
}

}  // namespace
}  // namespace orvi::console
