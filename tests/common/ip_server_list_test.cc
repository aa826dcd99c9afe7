/*
 * Tests the IP server list, which stores named entries as values under kIpServerListKeyPath, each
 * holding an address and a protocol. It covers the writer and enumeration through two readers
 * whose name and data buffers differ in size. It also covers the address lookup and the protocol
 * read. The fixture's Listed helper turns each enumerated entry into one string, so a single
 * comparison checks both which entries appear and their order.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ip_server_list.h"
#include "tests/common/bytes.h"
#include "tests/support/store_root_test.h"

namespace orvi::common {
namespace {

using testing::operator""_b;

class IpServerList : public orvi::testing::StoreRootTest {
 protected:
  // "name=address/protocol" per entry the reader sees.
  static std::vector<std::string> Listed(IpServerListSizes sizes) {
    std::vector<std::string> rows;
    // The visitor returns true to keep going, so the rows hold every entry the given reader sizes
    // accept, in the order they are visited.
    EnumIpServerEntries(sizes, [&](const IpServerEntry& e) {
      rows.push_back(std::string(e.name) + "=" + e.text.address + "/" + e.text.protocol);
      return true;
    });
    return rows;
  }
};

TEST_F(IpServerList, ConsoleWritesMultiStringOfProtocolLengthPlus22) {
  ASSERT_EQ(WriteIpServerEntry("agsrv", "192.168.1.20", "DADI"), reg::ERROR_SUCCESS);
  reg::Dword type = 0;
  // The stored data is the address, a NUL, the protocol, a NUL, then eight zero bytes: 13 + 5 + 8
  // = 26 bytes, which is the protocol's 4 plus 22.
  EXPECT_EQ(Get(kIpServerListKeyPath, "agsrv", &type),
            "192.168.1.20\0DADI\0"_b + std::string(8, '\0'));
  EXPECT_EQ(type, reg::REG_MULTI_SZ);

  uint32_t address = 0;
  EXPECT_EQ(LookupIpServerAddress("agsrv", &address), 0);
  EXPECT_EQ(address, htonl(0xC0A80114));
  // Seeded with "x" so the test shows the read overwrote the buffer.
  char protocol[8] = "x";
  EXPECT_EQ(ReadIpServerProtocol("agsrv", protocol, sizeof protocol), 0);
  EXPECT_STREQ(protocol, "DADI");
}

TEST_F(IpServerList, SingleStringFormHasAnEmptyProtocolForEveryReader) {
  // A REG_SZ value holds only the address string, with no protocol element after it.
  SetRaw(kIpServerListKeyPath, "plain", reg::REG_SZ, "192.168.1.20\0"_b);
  EXPECT_EQ(Listed(kServiceIpServerList), (std::vector<std::string>{"plain=192.168.1.20/"}));
  EXPECT_EQ(Listed(kConsoleIpServerList), (std::vector<std::string>{"plain=192.168.1.20/"}));
  char protocol[8] = "x";
  EXPECT_EQ(ReadIpServerProtocol("plain", protocol, sizeof protocol), 0);
  EXPECT_STREQ(protocol, "");
  uint32_t address = 0;
  EXPECT_EQ(LookupIpServerAddress("plain", &address), 0);
  EXPECT_EQ(address, htonl(0xC0A80114));
}

TEST_F(IpServerList, EachReaderSkipsWhatDoesNotFitItsBuffers) {
  ASSERT_EQ(WriteIpServerEntry("first", "10.0.0.1", "VORI"), reg::ERROR_SUCCESS);
  // 40 bytes of data: fits the service's 50, not the console's 30.
  SetRaw(kIpServerListKeyPath, "wide", reg::REG_MULTI_SZ, "10.0.0.2\0DADI\0"_b + std::string(26, '\0'));
  // A 30-character name: fits the console's 39, not the service's 24.
  const std::string long_name(30, 'n');
  SetRaw(kIpServerListKeyPath, long_name.c_str(), reg::REG_SZ, "10.0.0.3\0"_b);
  // 51 bytes: fits no reader.
  SetRaw(kIpServerListKeyPath, "huge", reg::REG_MULTI_SZ, "10.0.0.4\0DADI\0"_b + std::string(37, '\0'));
  ASSERT_EQ(WriteIpServerEntry("last", "10.0.0.5", ""), reg::ERROR_SUCCESS);

  // Each reader drops the entries it cannot hold and keeps the others in the order written. The
  // service loses the long name and "huge"; the console loses "wide" and "huge".
  EXPECT_EQ(Listed(kServiceIpServerList),
            (std::vector<std::string>{"first=10.0.0.1/VORI", "wide=10.0.0.2/DADI", "last=10.0.0.5/"}));
  EXPECT_EQ(Listed(kConsoleIpServerList),
            (std::vector<std::string>{"first=10.0.0.1/VORI", long_name + "=10.0.0.3/",
                                      "last=10.0.0.5/"}));

  // Seeded with 1. After "wide" succeeds, the failed lookup of "huge" must set it to 0.
  uint32_t address = 1;
  EXPECT_EQ(LookupIpServerAddress("wide", &address), 0);
  EXPECT_EQ(LookupIpServerAddress("huge", &address), -1);
  EXPECT_EQ(address, 0u);
  // The failed read leaves "keep" in place, unlike the lookup, which zeroes its output on failure.
  char protocol[8] = "keep";
  EXPECT_EQ(ReadIpServerProtocol("huge", protocol, sizeof protocol), -1);
  EXPECT_STREQ(protocol, "keep");
}

TEST_F(IpServerList, LookupFailsForAnythingButADottedAddress) {
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"named", "agsim.local\0DADI\0"_b},
      {"broadcast", "255.255.255.255\0\0"_b},
      {"empty", "\0\0"_b},
      // 50 bytes without a zero: string 0 never ends inside what the lookup reads.
      {"nozero", "10.0.0.1" + std::string(42, 'x')},
  };
  // Every case fails and resets the output from 7 to 0. This includes the broadcast address and
  // the 50 bytes that never end.
  for (const Case& c : cases) {
    SetRaw(kIpServerListKeyPath, c.name, reg::REG_MULTI_SZ, c.data);
    uint32_t address = 7;
    EXPECT_EQ(LookupIpServerAddress(c.name, &address), -1) << c.name;
    EXPECT_EQ(address, 0u) << c.name;
  }
  uint32_t address = 7;
  // A value that does not exist fails the same way.
  EXPECT_EQ(LookupIpServerAddress("missing", &address), -1);
  // With the whole key gone, both the lookup and the enumeration return -1.
  DeleteTree(kIpServerListKeyPath);
  EXPECT_EQ(LookupIpServerAddress("named", &address), -1);
  EXPECT_EQ(EnumIpServerEntries(kServiceIpServerList, [](const IpServerEntry&) { return true; }), -1);
}

TEST_F(IpServerList, SameNameOverwritesInPlaceAndDeleteRemoves) {
  ASSERT_EQ(WriteIpServerEntry("a", "10.0.0.1", "DADI"), reg::ERROR_SUCCESS);
  ASSERT_EQ(WriteIpServerEntry("b", "10.0.0.2", "DADI"), reg::ERROR_SUCCESS);
  // Rewriting "a" changes its data but keeps it listed before "b".
  ASSERT_EQ(WriteIpServerEntry("a", "10.0.0.3", ""), reg::ERROR_SUCCESS);
  EXPECT_EQ(Listed(kServiceIpServerList),
            (std::vector<std::string>{"a=10.0.0.3/", "b=10.0.0.2/DADI"}));
  EXPECT_EQ(DeleteIpServerEntry("a"), reg::ERROR_SUCCESS);
  EXPECT_EQ(Listed(kServiceIpServerList), (std::vector<std::string>{"b=10.0.0.2/DADI"}));
}

TEST_F(IpServerList, WriterRefusesNamesTheServiceCouldNotRead) {
  // 25 characters is one past what the service reads, and an empty name is refused as well. 24
  // characters is accepted and is the only entry listed.
  EXPECT_EQ(WriteIpServerEntry(std::string(25, 'n').c_str(), "10.0.0.1", "DADI"),
            reg::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WriteIpServerEntry("", "10.0.0.1", "DADI"), reg::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WriteIpServerEntry(std::string(24, 'n').c_str(), "10.0.0.1", "DADI"),
            reg::ERROR_SUCCESS);
  EXPECT_EQ(Listed(kServiceIpServerList).size(), 1u);
}

TEST_F(IpServerList, VisitorCanStopTheEnumeration) {
  ASSERT_EQ(WriteIpServerEntry("a", "10.0.0.1", ""), reg::ERROR_SUCCESS);
  ASSERT_EQ(WriteIpServerEntry("b", "10.0.0.2", ""), reg::ERROR_SUCCESS);
  int seen = 0;
  // The visitor returns false on its first call, so enumeration stops after one entry, and the
  // result here is 1, matching the count seen.
  EXPECT_EQ(EnumIpServerEntries(kServiceIpServerList, [&](const IpServerEntry&) { return ++seen < 1; }), 1);
  EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace orvi::common
