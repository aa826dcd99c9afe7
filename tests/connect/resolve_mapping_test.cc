/*
 * Tests ResolveMapping, which copies a raw mapping buffer into a ConnectRecord and finds the
 * server's address. It also covers IsWildcardMapping and ReadPortParameters. Resolution reads the
 * configured IP server list from the test store first and turns to the FakeNorvane library lookup
 * only when the list gives no readable address. Results are 0 for success and -1 for failure, and
 * the logged library calls are compared exactly, so an extra or missing lookup fails a case. Port
 * parameters are read from per-port keys that common::CreatePortKey writes.
 */
#include "Service/connect/resolve_mapping.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Service/connect/port_parameters.h"
#include "common/port_keys.h"
#include "tests/support/store_root_test.h"
#include "tests/support/fake_norvane.h"

namespace orvi::connect {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::AddressOf;
using ConnectStoreTest = testing::StoreRootTest;
using testing::FakeNorvane;
using testing::MappingBuffer;

// Elements 0 to 11 of a non-wildcard Telnet mapping, with the server and network given.
std::vector<uint8_t> LineMapping(std::string_view network, std::string_view server,
                                 std::string_view map_kind = "1") {
  return MappingBuffer({network, "Telnet", "23", "1", "????????", "????????", "????????",
                        "????????", map_kind, server, "PORT1", "MODEM"});
}

struct ResolveCase {
  std::string name;
  std::vector<uint8_t> mapping;
  int expected;
  uint32_t expected_address;
  std::vector<std::string> expected_calls;
};

void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }

class ResolveMappingTest : public ConnectStoreTest,
                           public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(ResolveMappingTest, Resolves) {
  AddIpServer("LISTED", "10.1.2.3", "DADI");
  SetString(common::kIpServerListKeyPath, "PLAIN", "10.4.5.6");  // the single-string form
  AddIpServer("GARBLED", "not.an.address", "DADI");
  FakeNorvane norvane;
  norvane.ip_names = {{"KNOWN", AddressOf("127.0.0.7")}, {"GARBLED", AddressOf("127.0.0.8")},
                      {"LISTED", AddressOf("127.0.0.9")}};

  const ResolveCase& c = GetParam();
  ConnectRecord record = ZeroConnectRecord();
  EXPECT_EQ(ResolveMapping(c.mapping, record, norvane), c.expected);
  // The address is only checked on success, since a failed resolution may leave it unset.
  if (c.expected == 0) {
    EXPECT_EQ(record.address, c.expected_address);
  }
  EXPECT_EQ(norvane.calls, c.expected_calls);
}

// ANY resolves only with a wildcard server (map kind 3), and then, like IP with a wildcard,
// returns 0 with address 0 and no call, leaving the search to the wildcard connect. An empty
// server name or an all-zero 250-byte buffer fails without a call.
INSTANTIATE_TEST_SUITE_P(
    Mappings, ResolveMappingTest,
    ::testing::Values(
        // The IP server list answers without any call of the library, whichever form.
        ResolveCase{"ListedEntry", LineMapping("IP", "LISTED"), 0, AddressOf("10.1.2.3"), {}},
        ResolveCase{"SingleStringEntry", LineMapping("IP", "PLAIN"), 0, AddressOf("10.4.5.6"), {}},
        ResolveCase{"LibraryLookup", LineMapping("IP", "KNOWN"), 0, AddressOf("127.0.0.7"),
                    {"ResolveIpServerName KNOWN"}},
        // An entry whose text is no address is not taken as one.
        ResolveCase{"UnreadableEntry", LineMapping("IP", "GARBLED"), 0, AddressOf("127.0.0.8"),
                    {"ResolveIpServerName GARBLED"}},
        ResolveCase{"UnknownServer", LineMapping("IP", "NOWHERE"), -1, 0,
                    {"ResolveIpServerName NOWHERE"}},
        ResolveCase{"IpxUnknown", LineMapping("IPX", "NOWHERE"), -1, 0,
                    {"ResolveIpxServerName NOWHERE"}},
        ResolveCase{"AnyWithSpecificLine", LineMapping("ANY", "LISTED"), -1, 0, {}},
        ResolveCase{"UnknownNetwork", LineMapping("TCP", "LISTED"), -1, 0, {}},
        ResolveCase{"AnyWithWildcardServer", LineMapping("ANY", "LIS?????", "3"), 0, 0, {}},
        ResolveCase{"IpWithWildcardServer", LineMapping("IP", "??????", "3"), 0, 0, {}},
        ResolveCase{"EmptyServerName", LineMapping("IP", ""), -1, 0, {}},
        ResolveCase{"EmptyRecord", std::vector<uint8_t>(250, 0), -1, 0, {}},
        // A direct connection is the library's to resolve, whatever the host.
        ResolveCase{"Direct", MappingBuffer({"IP", "Raw", "4001", "1", "?", "?", "?", "?", "2",
                                             "10.200.0.1"}),
                    0, 0, {}},
        ResolveCase{"DirectUnknownHost", MappingBuffer({"IP", "Raw", "4001", "1", "?", "?", "?",
                                                        "?", "2", "NOWHERE"}),
                    0, 0, {}}),
    [](const auto& info) { return info.param.name; });

// Every test runs on its own store: resolution reads the IP server list.
class ResolveStoreTest : public ConnectStoreTest {};

// For IPX the library lookup fills the 4-byte network and the 6-byte node, and network_kind
// becomes kNetworkIpx.
TEST_F(ResolveStoreTest, IpxFillsNetworkAndNodeFromTheLibrary) {
  FakeNorvane norvane;
  norvane.ipx_names["IPXSRV"] = {{0xDE, 0xAD, 0xBE, 0xEF}, {1, 2, 3, 4, 5, 6}};
  ConnectRecord record = ZeroConnectRecord();
  ASSERT_EQ(ResolveMapping(LineMapping("IPX", "IPXSRV"), record, norvane), 0);
  EXPECT_THAT(std::vector<uint8_t>(record.IpxNetwork(), record.IpxNetwork() + 4),
              ElementsAre(0xDE, 0xAD, 0xBE, 0xEF));
  EXPECT_THAT(record.node, ElementsAre(1, 2, 3, 4, 5, 6));
  EXPECT_EQ(record.network_kind, ConnectRecord::kNetworkIpx);
}

TEST_F(ResolveStoreTest, FillsEverySlotFromItsElement) {
  FakeNorvane norvane;
  ConnectRecord record = ZeroConnectRecord();
  // Every byte starts as 0x5A, so any field ResolveMapping failed to write, the reserved ones
  // included, would show in the asserts.
  std::memset(&record, 0x5A, sizeof record);  // the record is rebuilt whole
  const std::vector<uint8_t> mapping = MappingBuffer(
      {"IP", "Raw", "10001", "0", "login:", "password:", "operator", "s3cret", "1", "AGS1",
       "GENERAL123456789", "SPECIFIC12345678"});
  norvane.ip_names["AGS1"] = AddressOf("127.0.0.1");
  ASSERT_EQ(ResolveMapping(mapping, record, norvane), 0);

  EXPECT_EQ(record.network_kind, ConnectRecord::kNetworkIp);
  EXPECT_EQ(record.ProtocolName(), "Raw");
  EXPECT_EQ(record.auth_flag, '0');
  EXPECT_EQ(record.map_kind, '1');
  EXPECT_EQ(record.ServerName(), "AGS1");
  EXPECT_EQ(record.address, AddressOf("127.0.0.1"));
  EXPECT_EQ(record.LoginPrompt(), "login:");
  EXPECT_EQ(record.PasswordPrompt(), "password:");
  EXPECT_EQ(record.LoginName(), "operator");
  EXPECT_EQ(record.Password(), "s3cret");
  // Long elements: cut in the classic slots, whole in the extension the library reads.
  EXPECT_EQ(SlotText(record.general_line), "GENERAL1");
  EXPECT_EQ(SlotText(record.specific_line), "SPECIFIC1234567");
  EXPECT_EQ(record.EffectiveGeneralLine(), "GENERAL123456789");
  EXPECT_EQ(record.EffectiveSpecificLine(), "SPECIFIC12345678");
  // The port text "10001" becomes the number 10001.
  EXPECT_EQ(record.EffectivePort(), 10001);
  EXPECT_THAT(record.ext_reserved, ::testing::Each(0));
  EXPECT_THAT(record.reserved_tail, ::testing::Each(0));
  EXPECT_EQ(record.ext_zero, 0);
}

// Map kind "2" ignores elements 10 and 11, keeps the host text as the server name, and makes no
// lookup.
TEST_F(ResolveStoreTest, DirectMappingTakesNoLineNames) {
  FakeNorvane norvane;
  ConnectRecord record = ZeroConnectRecord();
  // Elements 10 and 11 are present here, as a hand-edited record may have them.
  const std::vector<uint8_t> mapping = MappingBuffer(
      {"IP", "Telnet", "2323", "1", "?", "?", "?", "?", "2", "10.200.0.1", "PORT1", "MODEM"});
  ASSERT_EQ(ResolveMapping(mapping, record, norvane), 0);
  EXPECT_EQ(record.EffectiveGeneralLine(), "");
  EXPECT_EQ(record.EffectiveSpecificLine(), "");
  EXPECT_EQ(record.ServerName(), "10.200.0.1");
  EXPECT_EQ(record.EffectivePort(), 2323);
  EXPECT_EQ(record.map_kind, '2');
}

struct PortCase {
  std::string text;
  uint16_t expected_port;
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << "'" << c.text << "'"; }

class ResolveMappingPort : public ConnectStoreTest,
                           public ::testing::WithParamInterface<PortCase> {};

// Only digit-only text from 1 to 65535 becomes the port; anything else yields 0.
TEST_P(ResolveMappingPort, CarriesThePortThatWasConfiguredOrNone) {
  FakeNorvane norvane;
  ConnectRecord record = ZeroConnectRecord();
  const std::vector<uint8_t> mapping = MappingBuffer(
      {"IP", "Telnet", GetParam().text, "1", "?", "?", "?", "?", "2", "127.0.0.1"});
  ASSERT_EQ(ResolveMapping(mapping, record, norvane), 0);
  EXPECT_EQ(record.EffectivePort(), GetParam().expected_port) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Ports, ResolveMappingPort,
    ::testing::Values(PortCase{"23", 23}, PortCase{"599", 599}, PortCase{"9999", 9999},
                      PortCase{"10001", 10001}, PortCase{"65535", 65535},
                      // Nothing that could reach a port other than the one configured.
                      PortCase{"65536", 0}, PortCase{"99999", 0}, PortCase{"100010", 0},
                      PortCase{"0", 0}, PortCase{"abc", 0}, PortCase{"12a45", 0},
                      PortCase{"", 0}));

// The 52-byte server element is cut to 48 bytes with a terminator at index 48. Credentials,
// prompts and the general line keep 16 bytes (8 in the classic general slot), and the non-numeric
// port text gives 0.
TEST_F(ResolveStoreTest, OverlongElementsStayInTheirSlots) {
  FakeNorvane norvane;
  ConnectRecord record = ZeroConnectRecord();
  // Every element too long for its slot, the whole record still within the 250 bytes read.
  const std::string long_text(20, 'x');
  const std::string server48(48, 'S');
  const std::vector<uint8_t> mapping =
      MappingBuffer({"IP", "TelnetTelnet", long_text, "0", long_text, long_text, long_text,
                     long_text, "1", server48 + "TAIL", long_text});
  // The library is asked for the 48-byte cut name, so the lookup is keyed on that name and not on
  // the full element.
  norvane.ip_names[server48] = AddressOf("127.0.0.1");
  ASSERT_EQ(ResolveMapping(mapping, record, norvane), 0);
  EXPECT_EQ(record.ServerName(), server48);
  EXPECT_EQ(record.server_name[48], '\0');
  EXPECT_EQ(record.LoginName(), std::string(16, 'x'));
  EXPECT_EQ(record.Password(), std::string(16, 'x'));
  EXPECT_EQ(record.LoginPrompt(), std::string(16, 'x'));
  EXPECT_EQ(record.PasswordPrompt(), std::string(16, 'x'));
  EXPECT_EQ(record.EffectiveGeneralLine(), std::string(16, 'x'));
  EXPECT_EQ(SlotText(record.general_line), std::string(8, 'x'));
  EXPECT_EQ(record.EffectivePort(), 0);
  EXPECT_THAT(record.reserved_tail, ::testing::Each(0));
  EXPECT_THAT(record.ext_reserved, ::testing::Each(0));
}

struct WildcardCase {
  std::string name;
  std::vector<uint8_t> mapping;
  int expected;
};

void PrintTo(const WildcardCase& c, std::ostream* os) { *os << c.name; }

class IsWildcardMappingTest : public ::testing::TestWithParam<WildcardCase> {};

// Returns 1 when a '?' appears in the server, general or specific name, and -1 otherwise. The '?'
// runs in the credentials do not count.
TEST_P(IsWildcardMappingTest, LooksForAQuestionMarkInServerAndLineNames) {
  EXPECT_EQ(IsWildcardMapping(GetParam().mapping), GetParam().expected);
}

std::vector<uint8_t> WithNames(std::string_view server, std::string_view general,
                               std::string_view specific) {
  return MappingBuffer({"IP", "Telnet", "23", "1", "????????", "????????", "????????",
                        "????????", "3", server, general, specific});
}

// In the last case the three 60-byte credential elements push the '?' in "MO?EM" past the first
// 200 bytes, so it goes unseen.
INSTANTIATE_TEST_SUITE_P(
    Mappings, IsWildcardMappingTest,
    ::testing::Values(
        WildcardCase{"Server", WithNames("AG??????", "PORT1", "MODEM"), 1},
        WildcardCase{"General", WithNames("AGS1", "PORT????", "MODEM"), 1},
        WildcardCase{"Specific", WithNames("AGS1", "PORT1", "MO?EM"), 1},
        // Unset credentials are runs of '?', and are no wildcard.
        WildcardCase{"UnsetCredentialsOnly", WithNames("AGS1", "PORT1", "MODEM"), -1},
        WildcardCase{"Direct", MappingBuffer({"IP", "Raw", "23", "1", "?", "?", "?", "?", "2",
                                              "10.0.0.1"}),
                     -1},
        // Only the first 200 bytes are looked at.
        WildcardCase{"PastTheScanLimit",
                     MappingBuffer({"IP", "Telnet", "23", "1", std::string(60, 'a'),
                                    std::string(60, 'b'), std::string(60, 'c'), "pw", "3",
                                    "AGS1", "PORT1", "MO?EM"}),
                     -1}),
    [](const auto& info) { return info.param.name; });

// Port keys enumerate in name order (ORVI10 before ORVI5); each port still finds its own.
class ReadPortParametersTest : public ConnectStoreTest {};

TEST_F(ReadPortParametersTest, FindsEachPortsOwnKeyAndZeroesForOthers) {
  // CreatePortKey takes the port name, the use-line-defaults value and the connect time, as the
  // expected cases below read them.
  ASSERT_EQ(common::CreatePortKey("COM10", 1, 30), reg::ERROR_SUCCESS);
  ASSERT_EQ(common::CreatePortKey("COM5", 0, 600), reg::ERROR_SUCCESS);
  struct {
    const char* port;
    uint32_t connect_time;
    uint32_t use_line_defaults;
  } cases[] = {{"COM10", 30, 1}, {"COM5", 600, 0}, {"COM1", 0, 0}, {"com5", 0, 0}};
  for (const auto& c : cases) {
    // Both outputs start at 77, so a port without a key must have them overwritten with 0, not
    // left alone.
    uint32_t connect_time = 77;
    uint32_t use_line_defaults = 77;
    ReadPortParameters(c.port, &connect_time, &use_line_defaults);
    EXPECT_EQ(connect_time, c.connect_time) << c.port;
    EXPECT_EQ(use_line_defaults, c.use_line_defaults) << c.port;
  }
}

TEST_F(ReadPortParametersTest, MissingParametersKeyLeavesZeroes) {
  // Without the parameters key at all, both outputs are still set to zero.
  DeleteTree(common::kPortParametersKeyPath);
  uint32_t connect_time = 77;
  uint32_t use_line_defaults = 77;
  ReadPortParameters("COM5", &connect_time, &use_line_defaults);
  EXPECT_EQ(connect_time, 0u);
  EXPECT_EQ(use_line_defaults, 0u);
}

}  // namespace
}  // namespace orvi::connect
