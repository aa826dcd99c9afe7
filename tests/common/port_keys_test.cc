// Port keys, the serial device map and taking ports away.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/mapping_record_store.h"
#include "common/port_keys.h"
#include "common/port_removal.h"
#include "common/serial_device_map.h"
#include "tests/common/bytes.h"
#include "tests/support/store_root_test.h"

namespace orvi::common {
namespace {

using testing::operator""_b;
using orvi::testing::PortKeyPath;

// The fixture helpers flatten enumerations into "name=data" rows in visit order.
class PortKeys : public orvi::testing::StoreRootTest {
 protected:
  static std::vector<std::string> Ports(PortKeySizes sizes) {
    std::vector<std::string> rows;
    // The sizes pick which reader's name and data buffers apply, so entries that do not fit are
    // left out of the rows.
    EnumPortKeys(sizes, [&](const char* key, const char* dos) {
      rows.push_back(std::string(key) + "=" + dos);
      return true;
    });
    return rows;
  }
  static std::vector<std::string> SerialMap() {
    std::vector<std::string> rows;
    EnumSerialCommEntries([&](const char* name, const char* com) {
      rows.push_back(std::string(name) + "=" + com);
      return true;
    });
    return rows;
  }
  // Writes a minimal line-1 mapping for a port. An ASSERT failure here ends only this helper, not
  // the calling test.
  static void MapPort(const char* port) {
    MappingRecord r;
    SetField(r.network, kNetworkIp);
    SetField(r.server_name, "srv");
    r.map_kind = kMapKindLine1;
    ASSERT_EQ(WriteMappingRecord(port, r), reg::ERROR_SUCCESS);
  }
};

TEST_F(PortKeys, CreateWritesTheThreeValuesInOrderWithAnOpenDacl) {
  ASSERT_EQ(CreatePortKey("COM5", 1, 30), reg::ERROR_SUCCESS);
  // Port COM5 gets the key ORVI5 under the port parameters path.
  const std::string path = PortKeyPath("ORVI5");
  // ValueNames lists values in the order they were created, so this checks the write order.
  EXPECT_EQ(ValueNames(path),
            (std::vector<std::string>{"DosDevices", "UseLineDefaults", "ConnectTime"}));
  reg::Dword type = 0;
  EXPECT_EQ(Get(path, "DosDevices", &type), "COM5\0"_b);
  EXPECT_EQ(type, reg::REG_SZ);
  // DWORDs are stored little-endian: 1 and 30 (0x1e), four bytes each.
  EXPECT_EQ(Get(path, "UseLineDefaults", &type), "\1\0\0\0"_b);
  EXPECT_EQ(type, reg::REG_DWORD);
  EXPECT_EQ(Get(path, "ConnectTime", &type), "\x1e\0\0\0"_b);

  reg::Key key;
  ASSERT_EQ(reg::RegOpenKeyEx(reg::Key::LocalMachine(), path.c_str(), reg::KEY_READ, key),
            reg::ERROR_SUCCESS);
  reg::SecurityAttributes security;
  ASSERT_EQ(reg::RegGetKeySecurity(key, &security), reg::ERROR_SUCCESS);
  // The key's security reads back with a DACL present but null, and with an inheritable handle.
  EXPECT_TRUE(security.dacl_present);
  EXPECT_TRUE(security.null_dacl);
  EXPECT_TRUE(security.inherit_handle);
}

TEST_F(PortKeys, CreatingAgainRewritesTheValues) {
  ASSERT_EQ(CreatePortKey("COM64", 1, 600), reg::ERROR_SUCCESS);
  // Creating the same port again overwrites both DWORDs and still leaves just one key.
  ASSERT_EQ(CreatePortKey("COM64", 0, 0), reg::ERROR_SUCCESS);
  reg::Dword connect = 9, use_defaults = 9;
  EXPECT_EQ(LookupPortKey("COM64", &connect, &use_defaults), 0);
  EXPECT_EQ(connect, 0u);
  EXPECT_EQ(use_defaults, 0u);
  EXPECT_EQ(Ports(kServicePortKeys), (std::vector<std::string>{"ORVI64=COM64"}));
}

// ORVI10 enumerates before ORVI5: the lookup must go on past keys that do not match.
TEST_F(PortKeys, ServiceFindsEachPortOfCom10AndCom5) {
  ASSERT_EQ(CreatePortKey("COM5", 0, 45), reg::ERROR_SUCCESS);
  ASSERT_EQ(CreatePortKey("COM10", 1, 600), reg::ERROR_SUCCESS);
  ASSERT_EQ(Ports(kServicePortKeys), (std::vector<std::string>{"ORVI10=COM10", "ORVI5=COM5"}));

  struct Case {
    const char* port;
    int result;
    reg::Dword connect, use_defaults;
  } cases[] = {{"COM10", 0, 600, 1}, {"COM5", 0, 45, 0}, {"COM1", -1, 0, 0}, {"com5", -1, 0, 0}};
  for (const Case& c : cases) {
    reg::Dword connect = 77, use_defaults = 77;
    EXPECT_EQ(LookupPortKey(c.port, &connect, &use_defaults), c.result) << c.port;
    EXPECT_EQ(connect, c.connect) << c.port;
    EXPECT_EQ(use_defaults, c.use_defaults) << c.port;
  }
}

TEST_F(PortKeys, KeysTheServiceCannotReadArePassedOverNotFatal) {
  // A key name of 10 characters does not fit the service's name buffer; a DosDevices of 12
  // bytes does not fit its 10-byte read. Both sort before ORVI5.
  SetRaw(PortKeyPath("ORVI123456"), "DosDevices", reg::REG_SZ, "COM7\0"_b);
  SetRaw(PortKeyPath("ORVI2"), "DosDevices", reg::REG_SZ, "COM2\0\0\0\0\0\0\0\0"_b);
  SetRaw(PortKeyPath("ORVI2"), "ConnectTime", reg::REG_DWORD, "\x05\0\0\0"_b);
  ASSERT_EQ(CreatePortKey("COM5", 1, 20), reg::ERROR_SUCCESS);

  // The service skips both unreadable keys and still reaches ORVI5. The console's larger buffers
  // list all three.
  EXPECT_EQ(Ports(kServicePortKeys), (std::vector<std::string>{"ORVI5=COM5"}));
  EXPECT_EQ(Ports(kConsolePortKeys),
            (std::vector<std::string>{"ORVI123456=COM7", "ORVI2=COM2", "ORVI5=COM5"}));

  reg::Dword connect = 0, use_defaults = 0;
  EXPECT_EQ(LookupPortKey("COM5", &connect, &use_defaults), 0);
  EXPECT_EQ(connect, 20u);
  // Under the service sizes ORVI2 is passed over; the console sizes find it.
  EXPECT_EQ(LookupPortKey("COM2", &connect, &use_defaults), -1);
  EXPECT_EQ(LookupPortKey("COM2", &connect, &use_defaults, kConsolePortKeys), 0);
  EXPECT_EQ(connect, 5u);
  EXPECT_EQ(use_defaults, 0u);  // missing: counts as 0
}

TEST_F(PortKeys, DosDevicesIsTheNameNotTheKey) {
  // The key's own name says nothing; its DosDevices is compared, and without a NUL too.
  SetRaw(PortKeyPath("ORVI9"), "DosDevices", reg::REG_SZ, "COM3");
  SetRaw(PortKeyPath("ORVI9"), "UseLineDefaults", reg::REG_DWORD, "\1\0\0\0"_b);
  SetRaw(PortKeyPath("ORVI9"), "ConnectTime", reg::REG_BINARY, "\1\0"_b);  // not 4 bytes: 0
  reg::Dword connect = 9, use_defaults = 9;
  // COM9 misses even though the key is named ORVI9.
  EXPECT_EQ(LookupPortKey("COM9", &connect, &use_defaults), -1);
  EXPECT_EQ(LookupPortKey("COM3", &connect, &use_defaults), 0);
  EXPECT_EQ(use_defaults, 1u);
  // ConnectTime is 2 bytes of REG_BINARY, so it reads as 0.
  EXPECT_EQ(connect, 0u);
}

TEST_F(PortKeys, MissingParametersKeyFindsNothing) {
  DeleteTree(kPortParametersKeyPath);
  reg::Dword connect = 9, use_defaults = 9;
  EXPECT_EQ(LookupPortKey("COM5", &connect, &use_defaults), -1);
  EXPECT_EQ(connect, 0u);
  EXPECT_EQ(use_defaults, 0u);
  // Enumeration over the missing key also fails with -1.
  EXPECT_EQ(EnumPortKeys(kConsolePortKeys, [](const char*, const char*) { return true; }), -1);
}

TEST_F(PortKeys, InvalidPortNamesCreateNothing) {
  // A name with no number, one too long and one with a backslash are each refused by both the key
  // writer and the serial map writer.
  for (const char* name : {"COM", "COM123456", "COM\\5"}) {
    EXPECT_EQ(CreatePortKey(name, 0, 0), reg::ERROR_INVALID_PARAMETER) << name;
    EXPECT_EQ(AddSerialCommEntry(name), reg::ERROR_INVALID_PARAMETER) << name;
  }
  EXPECT_TRUE(Ports(kConsolePortKeys).empty());
  EXPECT_TRUE(SerialMap().empty());
}

TEST_F(PortKeys, SerialMapAddReadAndDeleteByData) {
  SetRaw(kSerialCommKeyPath, "\\Device\\Serial0", reg::REG_SZ, "COM1\0"_b);
  ASSERT_EQ(AddSerialCommEntry("COM5"), reg::ERROR_SUCCESS);
  ASSERT_EQ(AddSerialCommEntry("COM6"), reg::ERROR_SUCCESS);
  SetRaw(kSerialCommKeyPath, "Other", reg::REG_SZ, "COM6\0"_b);  // whatever its name
  SetRaw(kSerialCommKeyPath, "Wide", reg::REG_SZ, std::string(25, 'W') + "\0"_b);
  // The 26-byte "Wide" data is left out of the rows, and each added port appears as ORVI plus its
  // number.
  EXPECT_EQ(SerialMap(), (std::vector<std::string>{"\\Device\\Serial0=COM1", "ORVI5=COM5",
                                                   "ORVI6=COM6", "Other=COM6"}));

  // Only ORVI6 goes, as the first entry whose data is COM6, which leaves "Other". Data compares
  // case-sensitively, so "com5" finds nothing.
  EXPECT_EQ(DeleteSerialCommEntryFor("COM6"), 0);  // the first whose data matches
  EXPECT_EQ(DeleteSerialCommEntryFor("com5"), -1);
  EXPECT_EQ(SerialMap(), (std::vector<std::string>{"\\Device\\Serial0=COM1", "ORVI5=COM5",
                                                   "Other=COM6"}));
}

TEST_F(PortKeys, DeleteOwnEntriesLeavesPhysicalPorts) {
  SetRaw(kSerialCommKeyPath, "\\Device\\Serial0", reg::REG_SZ, "COM1\0"_b);
  for (const char* port : {"COM5", "COM6", "COM7"}) ASSERT_EQ(AddSerialCommEntry(port), 0);
  SetRaw(kSerialCommKeyPath, "\\Device\\orvi9", reg::REG_SZ, "COM9\0"_b);  // case matters
  SetRaw(kSerialCommKeyPath, "X_ORVI_Y", reg::REG_SZ, "COM8\0"_b);
  // Entries with ORVI in their name, matched case-sensitively, are removed: ORVI5, ORVI6, ORVI7
  // and X_ORVI_Y, four in all.
  EXPECT_EQ(DeleteOwnSerialCommEntries(), 4);
  EXPECT_EQ(SerialMap(),
            (std::vector<std::string>{"\\Device\\Serial0=COM1", "\\Device\\orvi9=COM9"}));
}

TEST_F(PortKeys, DeletingAPortWithoutMappingStillDeletesKeyAndSerialEntry) {
  ASSERT_EQ(CreatePortKey("COM5", 0, 0), reg::ERROR_SUCCESS);
  ASSERT_EQ(CreatePortKey("COM6", 0, 0), reg::ERROR_SUCCESS);
  ASSERT_EQ(AddSerialCommEntry("COM5"), reg::ERROR_SUCCESS);
  MapPort("COM6");

  // COM5 has no mapping, yet the removal still deletes its key and serial entry, and COM6 and its
  // mapping stay.
  const PortRemoval removal = DeletePort("COM5");
  // key 1 means the key was deleted, mappings counts removed mappings, and serial_entry 0 means
  // the entry was deleted.
  EXPECT_EQ(removal.key, 1);
  EXPECT_EQ(removal.mappings, 0);
  EXPECT_EQ(removal.serial_entry, 0);
  EXPECT_FALSE(KeyExists(PortKeyPath("ORVI5")));
  EXPECT_TRUE(SerialMap().empty());
  EXPECT_EQ(Ports(kConsolePortKeys), (std::vector<std::string>{"ORVI6=COM6"}));
  EXPECT_EQ(ValueNames(kProductKeyPath), (std::vector<std::string>{"COM6"}));
}

TEST_F(PortKeys, DeletingAPortTakesItsMappingAndNoOther) {
  ASSERT_EQ(CreatePortKey("COM5", 0, 0), reg::ERROR_SUCCESS);
  MapPort("COM5");
  MapPort("COM6");
  const PortRemoval removal = DeletePort("COM5");
  EXPECT_EQ(removal.key, 1);
  EXPECT_EQ(removal.mappings, 1);
  // No serial entry was added, so serial_entry is -1, and only COM5's mapping goes.
  EXPECT_EQ(removal.serial_entry, -1);
  EXPECT_EQ(ValueNames(kProductKeyPath), (std::vector<std::string>{"COM6"}));
}

TEST_F(PortKeys, DeletingAPortWithoutKeyStillRemovesAStaleSerialEntry) {
  ASSERT_EQ(AddSerialCommEntry("COM5"), reg::ERROR_SUCCESS);
  MapPort("COM5");
  const PortRemoval removal = DeletePort("COM5");
  // key 0 means no key was found, yet the stale serial entry is still deleted.
  EXPECT_EQ(removal.key, 0);
  EXPECT_EQ(removal.serial_entry, 0);
  EXPECT_TRUE(SerialMap().empty());
  // Without a key to go with it the mapping stays, as the console's delete leaves it.
  EXPECT_EQ(ValueNames(kProductKeyPath), (std::vector<std::string>{"COM5"}));
}

TEST_F(PortKeys, DeleteAllTakesEveryPortItsMappingAndOwnSerialEntries) {
  for (const char* port : {"COM5", "COM10", "COM64"}) {
    ASSERT_EQ(CreatePortKey(port, 0, 0), reg::ERROR_SUCCESS);
    ASSERT_EQ(AddSerialCommEntry(port), reg::ERROR_SUCCESS);
    MapPort(port);
  }
  MapPort("COM2");  // a mapping with no port key
  SetRaw(kSerialCommKeyPath, "\\Device\\Serial0", reg::REG_SZ, "COM1\0"_b);

  // Returns the three ports removed. The keyless COM2 mapping and the physical COM1 entry stay.
  EXPECT_EQ(DeleteAllPorts(), 3);
  EXPECT_TRUE(Ports(kConsolePortKeys).empty());
  EXPECT_EQ(ValueNames(kProductKeyPath), (std::vector<std::string>{"COM2"}));
  EXPECT_EQ(SerialMap(), (std::vector<std::string>{"\\Device\\Serial0=COM1"}));
}

TEST_F(PortKeys, DeleteAllStopsAtAKeyThatCannotBeDeleted) {
  ASSERT_EQ(CreatePortKey("COM10", 0, 0), reg::ERROR_SUCCESS);
  ASSERT_EQ(CreatePortKey("COM5", 0, 0), reg::ERROR_SUCCESS);
  // A port key with a subkey of its own cannot be deleted as a leaf; it sorts first.
  Create(PortKeyPath("ORVI1") + "\\Sub");
  EXPECT_EQ(DeleteAllPorts(), 0);  // ends instead of retrying the first key forever
  // Both real port keys remain after the call stops.
  EXPECT_EQ(Ports(kConsolePortKeys).size(), 2u);
  DeleteTree(kPortParametersKeyPath);
  // Without the parameters key the call returns -1.
  EXPECT_EQ(DeleteAllPorts(), -1);
}

}  // namespace
}  // namespace orvi::common
