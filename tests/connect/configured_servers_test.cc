/*
 * Tests AppendConfiguredIpServers, which adds the IP servers named in the store's IP server list
 * to a ServerList already holding discovered servers. Discovered fills the list, the store helpers
 * write the configured entries, and Entries flattens the result to name:type strings for
 * comparison.
 */
#include "Service/connect/configured_servers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/store_root_test.h"

namespace orvi::connect {
namespace {

using ::testing::ElementsAre;
using ConnectStoreTest = testing::StoreRootTest;

// Fills the first count slots with FOUND0, FOUND1, and so on, all of type DADI; the other slots
// stay zeroed.
ServerList Discovered(int count) {
  ServerList list{};
  for (int i = 0; i < count; ++i) {
    CopyToSlot(list.names[i], "FOUND" + std::to_string(i));
    CopyToSlot(list.types[i], "DADI");
  }
  list.count = count;
  return list;
}

std::vector<std::string> Entries(const ServerList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.count; ++i) {
    out.push_back(std::string(SlotText(list.names[i])) + ":" + std::string(SlotText(list.types[i])));
  }
  return out;
}

class AppendConfiguredIpServersTest : public ConnectStoreTest {};

TEST_F(AppendConfiguredIpServersTest, AppendsEntriesAfterDiscoveredOnesInStoreOrder) {
  AddIpServer("ZED", "10.0.0.3", "VORI");
  SetString(common::kIpServerListKeyPath, "PLAIN", "10.0.0.4");  // no protocol
  AddIpServer("FOUND0", "10.0.0.5", "DADI");                     // also discovered: listed twice
  AddIpServer(std::string(25, 'L').c_str(), "10.0.0.6", "DADI");  // name too long: passed over
  AddIpServer("NOPROTO", "10.0.0.7", "");
  // PLAIN holds only an address, so its type comes out empty, the same as NOPROTO with its empty
  // protocol.
  ServerList list = Discovered(2);
  AppendConfiguredIpServers(list);
  EXPECT_THAT(Entries(list), ElementsAre("FOUND0:DADI", "FOUND1:DADI", "ZED:VORI", "PLAIN:",
                                         "FOUND0:DADI", "NOPROTO:"));
}

TEST_F(AppendConfiguredIpServersTest, FullListKeepsDiscoveredServersAndDropsTheRest) {
  for (const char* name : {"CONF1", "CONF2", "CONF3", "CONF4"}) AddIpServer(name, "10.0.0.1", "DADI");
  // The list has 16 slots: 14 discovered servers plus the first two configured ones fill it, and
  // CONF3 and CONF4 are dropped.
  ServerList list = Discovered(14);
  AppendConfiguredIpServers(list);
  ASSERT_EQ(list.count, 16);
  EXPECT_EQ(SlotText(list.names[13]), "FOUND13");
  EXPECT_EQ(SlotText(list.names[14]), "CONF1");
  EXPECT_EQ(SlotText(list.names[15]), "CONF2");

  ServerList full = Discovered(16);
  AppendConfiguredIpServers(full);
  EXPECT_EQ(full.count, 16);
  EXPECT_EQ(SlotText(full.names[15]), "FOUND15");
}

TEST_F(AppendConfiguredIpServersTest, MissingKeyChangesNothing) {
  AddIpServer("CONF1", "10.0.0.1", "DADI");
  DeleteTree(common::kIpServerListKeyPath);
  ServerList list = Discovered(3);
  // The copy and the memcmp check every byte of the list, not only the count.
  const ServerList before = list;
  AppendConfiguredIpServers(list);
  EXPECT_EQ(std::memcmp(&list, &before, sizeof list), 0);
}

TEST_F(AppendConfiguredIpServersTest, CountOutsideTheListIsBounded) {
  AddIpServer("CONF1", "10.0.0.1", "DADI");
  ServerList list{};
  // A negative count is taken as an empty list, so CONF1 lands in slot 0. A count over 16 is
  // brought back to 16.
  list.count = -5;
  AppendConfiguredIpServers(list);
  EXPECT_THAT(Entries(list), ElementsAre("CONF1:DADI"));

  ServerList over = Discovered(16);
  over.count = 40;
  AppendConfiguredIpServers(over);
  EXPECT_EQ(over.count, 16);
}

}  // namespace
}  // namespace orvi::connect
