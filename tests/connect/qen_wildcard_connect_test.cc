/*
 * Tests QenWildcardConnect, which searches servers and their lines for a wildcard QEN mapping and
 * opens the first usable matching line. It runs against a FakeNorvane that logs every library call
 * as text and hands back scripted answers. Each test fills the fake's discovered servers,
 * per-server line tables, name lookups, login results and open answers, then calls Connect.
 * Connect rebuilds the record the way ResolveMapping leaves it before a search. The assertions
 * check the returned value, the line number and modem control out-parameters, the exact order of
 * logged calls, and the record the fake saw at each open.
 */
#include "Service/connect/qen_wildcard_connect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/store_root_test.h"
#include "tests/support/fake_norvane.h"

namespace orvi::connect {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::AddressOf;
using ConnectStoreTest = testing::StoreRootTest;
using testing::FakeNorvane;
using testing::MakeLine;
using testing::MappingBuffer;

std::vector<uint8_t> QenWildcard(std::string_view network, std::string_view auth = "0",
                                 std::string_view server = "AGS?????",
                                 std::string_view general = "PORT????",
                                 std::string_view specific = "") {
  return MappingBuffer({network, "QEN", "599", auth, "????????", "????????", "operator", "pw",
                        "3", server, general, specific});
}

// Derives from the store root test, so AddIpServer, AddDefaultLogin and AddServerLogin write to a
// store that only this test reads.
class QenWildcardConnectTest : public ConnectStoreTest {
 protected:
  // A fresh connect record as ResolveMapping leaves it for a wildcard mapping.
  int Connect(const std::vector<uint8_t>& mapping) {
    // Starts from a zeroed record every time, so auth_flag begins as '\0' and no field carries
    // over from an earlier Connect in the same test.
    record_ = ZeroConnectRecord();
    record_.SetProtocolName("QEN");
    record_.SetPortText("599");
    // line_number_ and modem_control_ are filled from the accepted open answer; record_ is
    // rewritten with the chosen server, line and login.
    return QenWildcardConnect(mapping, &line_number_, &modem_control_, record_, norvane_);
  }

  // Lists one "server/general line" entry per open attempt, in attempt order, from the record the
  // fake received, so tests can compare which lines were tried.
  std::vector<std::string> Opened() const {
    std::vector<std::string> out;
    for (const auto& o : norvane_.opened) {
      out.push_back(std::string(o.record.ServerName()) + "/" +
                    std::string(o.record.EffectiveGeneralLine()));
    }
    return out;
  }

  FakeNorvane norvane_;
  ConnectRecord record_{};
  // Starts at 255 and 0, so a test that expects 3 and 0x06 can tell that the connect wrote them.
  uint8_t line_number_ = 255;
  uint8_t modem_control_ = 0;
};

// AGS1's only line has a nonzero busy count (MakeLine's fourth argument), so the IP pass ends
// without any lookup or login, and the IPX server AGSX takes the connection.
TEST_F(QenWildcardConnectTest, AnySearchesIpServersBeforeIpxServers) {
  norvane_.ip_servers = {{"AGS1", "DADI"}};
  norvane_.ipx_servers = {"AGSX"};
  norvane_.server_lines["AGS1"] = {{MakeLine("AGS1", "PORT1", "MODEM", 1)}, "DADI", 0};
  norvane_.server_lines["AGSX"] = {{MakeLine("AGSX", "PORT7", "PRINTER")}, "", 0};
  // The IPX lookup answers with a 4-byte network and a 6-byte node, and the record carries both
  // after the switch to IPX.
  norvane_.ipx_names["AGSX"] = {{0, 0, 0, 9}, {1, 2, 3, 4, 5, 6}};
  // One open answer holds the return value 7, the line number 3 and the modem control 0x06, in
  // that order, as the asserts below read them.
  norvane_.qen_open_answers = {{7, 3, 0x06}};

  EXPECT_EQ(Connect(QenWildcard("ANY")), 7);
  EXPECT_THAT(norvane_.calls,
              ElementsAre("DiscoverIpServers", "ListIpServerLines 0.0.0.0 AGS1",
                          "DiscoverIpxServers", "ListIpxServerLines AGSX",
                          "ResolveIpxServerName AGSX", "LoginIpxServer AGSX operator pw",
                          "OpenQenLine AGSX/PORT7/PRINTER operator"));
  EXPECT_EQ(line_number_, 3);
  EXPECT_EQ(modem_control_, 0x06);
  EXPECT_EQ(record_.network_kind, ConnectRecord::kNetworkIpx);
  EXPECT_THAT(record_.node, ElementsAre(1, 2, 3, 4, 5, 6));
  EXPECT_EQ(record_.IpxNetwork()[3], 9);
}

// The busy counts are 1, 0xFF, 0 and 2; only the line with 0 is opened. Its open answers 0, which
// means go on, and with no free line left the result is -1.
TEST_F(QenWildcardConnectTest, BusyLinesAreNeverOpened) {
  norvane_.ip_servers = {{"AGS1", "DADI"}};
  norvane_.ip_names["AGS1"] = AddressOf("127.0.0.1");
  norvane_.server_lines["AGS1"] = {{MakeLine("AGS1", "PORT1", "A", 1), MakeLine("AGS1", "PORT2", "B", 0xFF),
                                    MakeLine("AGS1", "PORT3", "C", 0), MakeLine("AGS1", "PORT4", "D", 2)},
                                   "DADI", 0};
  norvane_.qen_open_answers = {{0}, {0}, {0}, {0}};
  EXPECT_EQ(Connect(QenWildcard("IP")), -1);
  EXPECT_THAT(Opened(), ElementsAre("AGS1/PORT3"));
}

// With no free line, the search stops after listing the lines: no name lookup, login or open call
// follows.
TEST_F(QenWildcardConnectTest, OnlyBusyLinesMeansNoLoginAndNoOpen) {
  norvane_.ip_servers = {{"AGS1", "DADI"}};
  norvane_.server_lines["AGS1"] = {{MakeLine("AGS1", "PORT1", "A", 1)}, "DADI", 0};
  EXPECT_EQ(Connect(QenWildcard("IP")), -1);
  EXPECT_THAT(norvane_.calls, ElementsAre("DiscoverIpServers", "ListIpServerLines 0.0.0.0 AGS1"));
}

// Takes the login result that the first server check returns.
class RefusedCheck : public QenWildcardConnectTest, public ::testing::WithParamInterface<int> {};

// The first refused server check ends the whole search, even where others would accept.
TEST_P(RefusedCheck, EndsTheWholeSearch) {
  norvane_.ip_servers = {{"AGS1", "DADI"}, {"AGS2", "DADI"}};
  norvane_.ipx_servers = {"AGSX"};
  norvane_.ip_names = {{"AGS1", AddressOf("127.0.0.1")}, {"AGS2", AddressOf("127.0.0.2")}};
  norvane_.server_lines["AGS1"] = {{MakeLine("AGS1", "PORT1", "A"), MakeLine("AGS1", "PORT2", "B")}, "DADI", 0};
  norvane_.server_lines["AGS2"] = {{MakeLine("AGS2", "PORT1", "A")}, "DADI", 0};
  // Only the first check gets the parameter; 16 for the later ones would accept, so a search that
  // went on would reach AGS1's second line or AGS2.
  norvane_.login_results = {GetParam(), 16, 16};
  norvane_.qen_open_answers = {{5}};
  EXPECT_EQ(Connect(QenWildcard("ANY")), -1);
  EXPECT_THAT(norvane_.opened, IsEmpty());
  // Neither the second IP server nor the IPX pass is reached after the refusal.
  EXPECT_THAT(norvane_.calls, Not(Contains("ListIpServerLines 0.0.0.0 AGS2")));
  EXPECT_THAT(norvane_.calls, Not(Contains("DiscoverIpxServers")));
}

// The values include -1 and 0, yet every run returns -1 rather than the login value itself.
INSTANTIATE_TEST_SUITE_P(Results, RefusedCheck, ::testing::Values(14, 15, -1, 0, 18));

// The type in the server list is DADI for both servers; it is the protocol in AGS1's line table
// that reads VORI, and that alone skips AGS1 before any login.
TEST_F(QenWildcardConnectTest, ServersWhoseLinesReportVoriArePassedOver) {
  norvane_.ip_servers = {{"AGS1", "DADI"}, {"AGS2", "DADI"}};
  norvane_.ip_names = {{"AGS1", AddressOf("127.0.0.1")}, {"AGS2", AddressOf("127.0.0.2")}};
  norvane_.server_lines["AGS1"] = {{MakeLine("AGS1", "PORT1", "A")}, "VORI", 0};
  norvane_.server_lines["AGS2"] = {{MakeLine("AGS2", "PORT9", "B")}, "DADI", 0};
  norvane_.qen_open_answers = {{11}};
  EXPECT_EQ(Connect(QenWildcard("IP")), 11);
  EXPECT_THAT(norvane_.calls, Not(Contains(::testing::StartsWith("LoginIpServer 127.0.0.1"))));
  EXPECT_THAT(Opened(), ElementsAre("AGS2/PORT9"));
  EXPECT_EQ(record_.address, AddressOf("127.0.0.2"));
}

// results are the successive open answers, expected is Connect's return value, and opened lists
// the attempts in order.
struct OpenCase {
  std::vector<int> results;
  int expected;
  std::vector<std::string> opened;
};

// Names the case in test output, where the vector fields would print poorly.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << "ends with " << c.expected; }

class OpenResults : public QenWildcardConnectTest, public ::testing::WithParamInterface<OpenCase> {};

// 0 from the open goes on with the next line; anything else, failures included, ends the search.
TEST_P(OpenResults, ZeroGoesOnAnythingElseEnds) {
  norvane_.ip_servers = {{"AGS1", "DADI"}, {"AGS2", "DADI"}};
  norvane_.server_lines["AGS1"] = {{MakeLine("AGS1", "PORT1", "A"), MakeLine("AGS1", "PORT2", "B")}, "DADI", 0};
  norvane_.server_lines["AGS2"] = {{MakeLine("AGS2", "PORT3", "C")}, "DADI", 0};
  for (int r : GetParam().results) norvane_.qen_open_answers.push_back({r});
  EXPECT_EQ(Connect(QenWildcard("IP")), GetParam().expected);
  EXPECT_EQ(Opened(), GetParam().opened);
}

// Three lines exist across two servers. {0,0,12} crosses from AGS1 to AGS2, negative answers are
// returned as they are, and {0,0,0} exhausts all three lines and yields -1, just as {-1} does
// after a single attempt.
INSTANTIATE_TEST_SUITE_P(
    Results, OpenResults,
    ::testing::Values(OpenCase{{4}, 4, {"AGS1/PORT1"}},
                      OpenCase{{0, 9}, 9, {"AGS1/PORT1", "AGS1/PORT2"}},
                      OpenCase{{0, 0, 12}, 12, {"AGS1/PORT1", "AGS1/PORT2", "AGS2/PORT3"}},
                      OpenCase{{-22}, -22, {"AGS1/PORT1"}}, OpenCase{{-1}, -1, {"AGS1/PORT1"}},
                      OpenCase{{0, 0, 0}, -1, {"AGS1/PORT1", "AGS1/PORT2", "AGS2/PORT3"}}));

// The check is made again for each line, and it returns 17 both times. Each open then gets the
// login name with a 0x80 byte in front, both as the passed argument and in the record's login
// slot, while the password is left unchanged.
TEST_F(QenWildcardConnectTest, MarkedAcceptanceMarksEachAttemptOnce) {
  norvane_.ip_servers = {{"AGS1", "DADI"}};
  norvane_.server_lines["AGS1"] = {{MakeLine("AGS1", "PORT1", "A"), MakeLine("AGS1", "PORT2", "B")}, "DADI", 0};
  norvane_.login_results = {17, 17};
  norvane_.qen_open_answers = {{0}, {6}};
  EXPECT_EQ(Connect(QenWildcard("IP")), 6);
  ASSERT_EQ(norvane_.opened.size(), 2u);
  for (const auto& o : norvane_.opened) {
    EXPECT_EQ(o.login_name, "\x80operator");
    EXPECT_EQ(o.record.LoginName(), "\x80operator");
    EXPECT_EQ(o.password, "pw");
  }
  // The check itself always gets the plain name.
  EXPECT_THAT(norvane_.calls, Contains("LoginIpServer 0.0.0.0 AGS1 operator pw").Times(2));
}

// A 16-character name plus the 0x80 byte is 17 bytes. The open receives all of it, while the
// record's login slot keeps the byte and the first 15 characters.
TEST_F(QenWildcardConnectTest, SixteenCharacterLoginKeepsItsSlotAndReachesTheOpenWhole) {
  norvane_.ip_servers = {{"AGS1", "DADI"}};
  norvane_.server_lines["AGS1"] = {{MakeLine("AGS1", "PORT1", "A")}, "DADI", 0};
  norvane_.login_results = {17};
  norvane_.qen_open_answers = {{3}};
  const std::string name(16, 'u');
  // Empty general and specific patterns keep every line, so PORT1 is chosen.
  ASSERT_EQ(Connect(MappingBuffer({"IP", "QEN", "599", "0", "?", "?", name, "pw", "3",
                                   "AGS?????", "", ""})),
            3);
  ASSERT_EQ(norvane_.opened.size(), 1u);
  EXPECT_EQ(norvane_.opened[0].login_name, "\x80" + name);
  EXPECT_EQ(record_.LoginName(), "\x80" + name.substr(0, 15));
  EXPECT_EQ(record_.Password(), "pw");
}

// A server both discovered and configured is tried twice; configured servers are listed with
// their configured address and need no name lookup.
TEST_F(QenWildcardConnectTest, ConfiguredServersFollowDiscoveredOnes) {
  AddIpServer("AGS1", "10.0.0.9", "DADI");
  AddIpServer("AGS2", "10.0.0.8", "DADI");
  AddIpServer("LAB1", "10.0.0.7", "DADI");
  norvane_.ip_servers = {{"AGS1", "DADI"}};
  norvane_.server_lines["AGS1"] = {{MakeLine("AGS1", "PORT1", "A")}, "DADI", 0};
  norvane_.server_lines["AGS2"] = {{MakeLine("AGS2", "PORT1", "A")}, "DADI", 0};
  // Each open answers 0, so the search runs through all three attempts and ends with -1.
  norvane_.qen_open_answers = {{0}, {0}, {0}};
  EXPECT_EQ(Connect(QenWildcard("IP")), -1);
  // No ResolveIpServerName appears, because each server here has a configured address, even the
  // discovered AGS1.
  EXPECT_THAT(norvane_.calls,
              ElementsAre("DiscoverIpServers", "ListIpServerLines 10.0.0.9 AGS1",
                          "LoginIpServer 10.0.0.9 AGS1 operator pw",
                          "OpenQenLine AGS1/PORT1/A operator", "ListIpServerLines 10.0.0.9 AGS1",
                          "LoginIpServer 10.0.0.9 AGS1 operator pw",
                          "OpenQenLine AGS1/PORT1/A operator", "ListIpServerLines 10.0.0.8 AGS2",
                          "LoginIpServer 10.0.0.8 AGS2 operator pw",
                          "OpenQenLine AGS2/PORT1/A operator"));
}

TEST_F(QenWildcardConnectTest, PatternsNarrowServersAndLines) {
  norvane_.ip_servers = {{"LAB1", "DADI"}, {"AGS1", "DADI"}};
  norvane_.server_lines["LAB1"] = {{MakeLine("LAB1", "PORT1", "MODEM-A")}, "DADI", 0};
  norvane_.server_lines["AGS1"] = {{MakeLine("AGS1", "TTY1", "MODEM-A"),
                                    MakeLine("AGS1", "PORT1", "PRINTER"),
                                    MakeLine("AGS1", "PORT2", "MODEM-B")},
                                   "DADI", 0};
  norvane_.qen_open_answers = {{8}};
  EXPECT_EQ(Connect(QenWildcard("IP", "0", "AGS?????", "PORT????", "MODEM-????????")), 8);
  EXPECT_THAT(Opened(), ElementsAre("AGS1/PORT2"));
  EXPECT_THAT(norvane_.calls, Not(Contains("ListIpServerLines 0.0.0.0 LAB1")));
  EXPECT_EQ(record_.ServerName(), "AGS1");
  EXPECT_EQ(record_.EffectiveSpecificLine(), "MODEM-B");
  // The classic general slot holds the chosen line's name as well as the extension field.
  EXPECT_EQ(SlotText(record_.general_line), "PORT2");
}

// protocol and login_needed form AGS1's line-table answer, and expected is the auth_flag the open
// must see.
struct AuthCase {
  std::string protocol;
  int login_needed;
  char expected;
};

void PrintTo(const AuthCase& c, std::ostream* os) {
  *os << "'" << c.protocol << "' login " << c.login_needed;
}

class AuthFlag : public QenWildcardConnectTest, public ::testing::WithParamInterface<AuthCase> {};

// With any protocol but DADI, a login-needed answer of 1 sets the flag to '0' and 0 sets it to
// '1'. With DADI, the flag is left as Connect built it.
TEST_P(AuthFlag, FollowsTheServersAnswerUnlessItIsDadi) {
  norvane_.ip_servers = {{"AGS1", "DADI"}};
  norvane_.server_lines["AGS1"] = {{MakeLine("AGS1", "PORT1", "A")}, GetParam().protocol,
                                   GetParam().login_needed};
  norvane_.qen_open_answers = {{2}};
  ASSERT_EQ(Connect(QenWildcard("IP")), 2);
  ASSERT_EQ(norvane_.opened.size(), 1u);
  EXPECT_EQ(norvane_.opened[0].record.auth_flag, GetParam().expected);
}

// The record starts with no flag ('\0'), as the tests' Connect builds it.
INSTANTIATE_TEST_SUITE_P(Answers, AuthFlag,
                         ::testing::Values(AuthCase{"", 1, '0'}, AuthCase{"", 0, '1'},
                                           AuthCase{"XYZ", 1, '0'}, AuthCase{"DADI", 1, '\0'},
                                           AuthCase{"DADI", 0, '\0'}));

TEST_F(QenWildcardConnectTest, BorrowsLoginsForMappingsWithoutTheirOwn) {
  // Entries are login prompt, password prompt, login name and password. The default login serves
  // any server without its own entry.
  AddDefaultLogin({"lp", "pp", "borrowed", "bpw"});
  AddServerLogin("AGS2", {"lp2", "pp2", "server2", "spw2"});
  norvane_.ip_servers = {{"AGS1", "DADI"}, {"AGS2", "DADI"}, {"AGS3", "DADI"}};
  norvane_.server_lines["AGS1"] = {{MakeLine("AGS1", "PORT1", "A")}, "DADI", 0};
  norvane_.server_lines["AGS2"] = {{MakeLine("AGS2", "PORT1", "A")}, "DADI", 0};
  norvane_.server_lines["AGS3"] = {{MakeLine("AGS3", "PORT1", "A")}, "DADI", 0};
  norvane_.qen_open_answers = {{0}, {0}, {0}};
  // Auth "1" marks a mapping without its own login: AGS2 uses its server login, including the
  // prompt, while AGS1 and AGS3 borrow the default.
  EXPECT_EQ(Connect(QenWildcard("IP", "1")), -1);
  ASSERT_EQ(norvane_.opened.size(), 3u);
  EXPECT_EQ(norvane_.opened[0].login_name, "borrowed");
  EXPECT_EQ(norvane_.opened[1].login_name, "server2");
  EXPECT_EQ(norvane_.opened[1].password, "spw2");
  EXPECT_EQ(norvane_.opened[1].record.LoginPrompt(), "lp2");
  EXPECT_EQ(norvane_.opened[2].login_name, "borrowed");
}

// Auth "0" keeps the mapping's own operator login, even though a default login is stored.
TEST_F(QenWildcardConnectTest, OwnLoginIsUsedWhenTheMappingCarriesOne) {
  AddDefaultLogin({"lp", "pp", "borrowed", "bpw"});
  norvane_.ip_servers = {{"AGS1", "DADI"}};
  norvane_.server_lines["AGS1"] = {{MakeLine("AGS1", "PORT1", "A")}, "DADI", 0};
  norvane_.qen_open_answers = {{1}};
  EXPECT_EQ(Connect(QenWildcard("IP", "0")), 1);
  ASSERT_EQ(norvane_.opened.size(), 1u);
  EXPECT_EQ(norvane_.opened[0].login_name, "operator");
}

struct KindCase {
  std::string network;
  std::vector<std::string> discoveries;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.network; }

class NetworkKinds : public QenWildcardConnectTest, public ::testing::WithParamInterface<KindCase> {};

// No server has lines here, so every kind ends at -1; only the discovery calls tell the kinds
// apart.
TEST_P(NetworkKinds, SearchOnlyTheKindsTheMappingNames) {
  norvane_.ip_servers = {{"AGS1", "DADI"}};
  norvane_.ipx_servers = {"AGSX"};
  EXPECT_EQ(Connect(QenWildcard(GetParam().network)), -1);
  std::vector<std::string> discoveries;
  for (const auto& call : norvane_.calls) {
    // rfind at position 0 tests whether the call starts with "Discover".
    if (call.rfind("Discover", 0) == 0) discoveries.push_back(call);
  }
  EXPECT_EQ(discoveries, GetParam().discoveries);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NetworkKinds,
    ::testing::Values(KindCase{"IP", {"DiscoverIpServers"}},
                      KindCase{"IPX", {"DiscoverIpxServers"}},
                      KindCase{"ANY", {"DiscoverIpServers", "DiscoverIpxServers"}},
                      KindCase{"TCP", {}}));

TEST_F(QenWildcardConnectTest, DirectMappingIsNoSearch) {
  norvane_.ip_servers = {{"AGS1", "DADI"}};
  // Map kind "2" is a direct mapping: Connect returns -1 without a single library call.
  EXPECT_EQ(Connect(MappingBuffer({"IP", "QEN", "599", "0", "?", "?", "?", "?", "2", "AGS?????"})),
            -1);
  EXPECT_THAT(norvane_.calls, IsEmpty());
}

// A server name that fills its whole list slot reaches the record and the library whole and
// terminated.
TEST_F(QenWildcardConnectTest, ServerNameFillingItsListSlotFitsTheRecord) {
  const std::string name(kServerNameSize, 'S');
  norvane_.ip_servers = {{name, "DADI"}};
  norvane_.server_lines[name] = {{MakeLine("AGS1", "PORT1", "A")}, "DADI", 0};
  norvane_.qen_open_answers = {{4}};
  ASSERT_EQ(Connect(QenWildcard("IP", "0", "S???????")), 4);
  EXPECT_EQ(record_.ServerName(), name);
  // The record's server slot has room for the full name plus a terminator at index
  // kServerNameSize.
  EXPECT_EQ(record_.server_name[kServerNameSize], '\0');
  EXPECT_THAT(norvane_.calls, Contains("LoginIpServer 0.0.0.0 " + name + " operator pw"));
}

// AGS1 has neither a configured address nor a library answer. The lookup is still made, the search
// goes on with address 0, and the open succeeds.
TEST_F(QenWildcardConnectTest, UnknownAddressesStillTryTheLibraryLookupAndGoOn) {
  norvane_.ip_servers = {{"AGS1", "DADI"}};
  norvane_.server_lines["AGS1"] = {{MakeLine("AGS1", "PORT1", "A")}, "DADI", 0};
  norvane_.qen_open_answers = {{5}};
  EXPECT_EQ(Connect(QenWildcard("IP")), 5);
  EXPECT_THAT(norvane_.calls, Contains("ResolveIpServerName AGS1"));
  EXPECT_EQ(record_.address, 0u);
}

}  // namespace
}  // namespace orvi::connect
