/*
 * Checks the answers the simulator's servers give to network requests. Discovery datagrams are
 * decoded, filtered by requested kinds and server name, and answered once per matching endpoint.
 * Login, line-list and line-open requests are judged against one ServerConfig and a list of
 * LineView entries. Two helpers turn a divisor code into a rate and a format byte into data, stop
 * and parity settings. Requests are built with the wire encoders and replies read back with the
 * wire decoders, so each test also makes a round trip through the wire format.
 */
#include "agsim/server_answers.h"

#include <gtest/gtest.h>

#include "agsim/serial_state.h"
#include "contracts/norvane_types.h"

namespace orvi::agsim {
namespace {

namespace wire = norvane::wire;

// IPX network and node bytes are filled only when ipx is true. "root", the user whose third field
// is true, is the account the supervisor cases expect to get kLoginAcceptedMarked.
ServerConfig MakeServer(const std::string& name, bool login, bool ipx) {
  ServerConfig s;
  s.name = name;
  s.type = "DADI";
  s.login = login;
  s.has_ipx = ipx;
  if (ipx) {
    const uint8_t net[4] = {0, 0, 0xDA, 0xD1};
    const uint8_t node[6] = {0, 0, 0, 0, 0, 0x0D};
    std::copy(net, net + 4, s.ipx_network);
    std::copy(node, node + 6, s.ipx_node);
  }
  s.users = {User{"demo", "pw", false}, User{"root", "toor", true}};
  return s;
}

std::vector<uint8_t> Request(uint32_t id, uint8_t kinds, const std::string& name) {
  std::vector<uint8_t> out;
  EXPECT_EQ(wire::EncodeDiscoverRequest(wire::DiscoverRequest{id, kinds, name}, &out), wire::kWireOk);
  return out;
}

struct DiscoveryCase {
  const char* name;
  uint8_t kinds;
  std::string server;
  std::vector<std::string> answered;
};

void PrintTo(const DiscoveryCase& c, std::ostream* os) { *os << c.name; }

class Discovery : public testing::TestWithParam<DiscoveryCase> {};

TEST_P(Discovery, WhoAnswers) {
  const DiscoveryCase& c = GetParam();
  ServerConfig a = MakeServer("alpha", false, true);
  ServerConfig b = MakeServer("beta", false, false);
  b.type = "VORI";
  // Alpha offers IPX and beta does not, and beta has a different type, so the kinds, type and
  // address checks can tell the two replies apart.
  std::vector<ServerEndpoint> servers{{&a, {127, 0, 0, 1}, 20001}, {&b, {127, 0, 0, 2}, 20002}};
  auto answers = AnswerDiscovery(Request(77, c.kinds, c.server), servers);
  std::vector<std::string> names;
  for (const auto& ans : answers) {
    wire::Frame f;
    ASSERT_EQ(wire::DecodeDatagram(ans.datagram, &f), wire::kWireOk);
    ASSERT_EQ(f.type, wire::kDiscoverReply);
    wire::DiscoverReply r;
    ASSERT_EQ(wire::DecodeDiscoverReply(f.payload, &r), wire::kWireOk);
    EXPECT_EQ(r.request_id, 77u);
    // Each answer names its endpoint by index into servers, which is how its reply fields are
    // checked against the right config.
    const ServerEndpoint& e = servers[ans.server];
    EXPECT_EQ(r.name, e.config->name);
    EXPECT_EQ(r.type, e.config->type);
    EXPECT_EQ(r.ip, e.ip);
    EXPECT_EQ(r.tcp_port, e.tcp_port);
    EXPECT_EQ(r.kinds, e.config->has_ipx ? wire::kKindIp | wire::kKindIpx : wire::kKindIp);
    if (e.config->has_ipx) {
      EXPECT_EQ(r.ipx_network, (std::array<uint8_t, 4>{0, 0, 0xDA, 0xD1}));
      EXPECT_EQ(r.ipx_node, (std::array<uint8_t, 6>{0, 0, 0, 0, 0, 0x0D}));
    }
    names.push_back(r.name);
  }
  // Names are compared as an ordered list, so answers must come in the order of the servers list.
  EXPECT_EQ(names, c.answered);
}

// An empty server name matches every endpoint, and the kinds mask filters what each endpoint must
// offer. IpxOnly reaches alpha alone. ByNameIpxNotOffered finds beta by name but gets nothing,
// because beta lacks IPX. Name matching is exact, so BETA finds no server.
INSTANTIATE_TEST_SUITE_P(
    Table, Discovery,
    testing::Values(DiscoveryCase{"AllIp", wire::kKindIp, "", {"alpha", "beta"}},
                    DiscoveryCase{"IpxOnly", wire::kKindIpx, "", {"alpha"}},
                    DiscoveryCase{"Both", wire::kKindIp | wire::kKindIpx, "", {"alpha", "beta"}},
                    DiscoveryCase{"ByName", wire::kKindIp, "beta", {"beta"}},
                    DiscoveryCase{"ByNameIpxNotOffered", wire::kKindIpx, "beta", {}},
                    DiscoveryCase{"NameIsExact", wire::kKindIp, "BETA", {}},
                    DiscoveryCase{"UnknownName", wire::kKindIp, "gamma", {}}),
    [](const testing::TestParamInfo<DiscoveryCase>& info) { return std::string(info.param.name); });

TEST(Discovery, BadDatagramsGetNoAnswer) {
  ServerConfig a = MakeServer("alpha", false, false);
  std::vector<ServerEndpoint> servers{{&a, {127, 0, 0, 1}, 20001}};
  std::vector<uint8_t> good = Request(1, wire::kKindIp, "");
  // Each bad datagram is the good one changed in a single way, so each empty answer list is due to
  // that change. The good one answering once at the end shows the base is valid.
  std::vector<std::vector<uint8_t>> bad = {
      {},
      {good.begin(), good.end() - 1},  // truncated
      [&] {
        auto b = good;
        b.push_back(0);  // stray byte after the frame
        return b;
      }(),
      [&] {
        auto b = good;
        b[0] = wire::kDiscoverReply;  // wrong type
        return b;
      }(),
      [&] {
        auto b = good;
        b[3] = 2;  // version
        return b;
      }(),
      {wire::kDiscoverRequest, 0xFF, 0xFF},  // oversized length
  };
  for (size_t i = 0; i < bad.size(); ++i) EXPECT_TRUE(AnswerDiscovery(bad[i], servers).empty()) << i;
  EXPECT_EQ(AnswerDiscovery(good, servers).size(), 1u);
}

struct LoginCase {
  const char* name;
  bool login;
  std::string user, password;
  int result;
};

void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

class ServerLogin : public testing::TestWithParam<LoginCase> {};

TEST_P(ServerLogin, Result) {
  const LoginCase& c = GetParam();
  ServerConfig s = MakeServer("alpha", c.login, false);
  // The bare check and the full request handler must give the same result for every row.
  EXPECT_EQ(CheckServerLogin(s, c.user, c.password), c.result);
  wire::LoginReply r = AnswerLogin(wire::LoginRequest{"alpha", c.user, c.password}, s);
  EXPECT_EQ(r.result, c.result);
}

// With login off, every user and password is accepted. With login on, a leading 0x80 byte before
// the supervisor's name gives the same marked result as the plain name, an empty user is an
// invalid user, and passwords are compared case-sensitively ("PW" fails).
INSTANTIATE_TEST_SUITE_P(
    Table, ServerLogin,
    testing::Values(LoginCase{"NoLoginAcceptsAnyone", false, "", "", kLoginAccepted},
                    LoginCase{"NoLoginIgnoresWrongPassword", false, "demo", "x", kLoginAccepted},
                    LoginCase{"Accepted", true, "demo", "pw", kLoginAccepted},
                    LoginCase{"Supervisor", true, "root", "toor", kLoginAcceptedMarked},
                    LoginCase{"MarkedSupervisor", true, "\x80root", "toor", kLoginAcceptedMarked},
                    LoginCase{"UnknownUser", true, "eve", "pw", kInvalidUser},
                    LoginCase{"EmptyUser", true, "", "", kInvalidUser},
                    LoginCase{"WrongPassword", true, "demo", "PW", kInvalidPassword}),
    [](const testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

TEST(ServerRequests, LoginToAnotherServersName) {
  ServerConfig s = MakeServer("alpha", true, false);
  // A request naming another server is refused as unknown, while an empty name is taken as
  // addressed to this server.
  EXPECT_EQ(AnswerLogin(wire::LoginRequest{"beta", "demo", "pw"}, s).result, wire::kServerUnknown);
  EXPECT_EQ(AnswerLogin(wire::LoginRequest{"", "demo", "pw"}, s).result, kLoginAccepted);
}

TEST(ServerRequests, LineListCarriesStatesAndLoginFlag) {
  ServerConfig s = MakeServer("alpha", true, false);
  std::vector<LineView> lines{{"PORT", "PORT01", false}, {"PORT", "PORT02", true}};
  wire::ListLinesReply r = AnswerListLines(wire::ListLinesRequest{"alpha"}, s, lines);
  EXPECT_EQ(r.status, wire::kServerOk);
  EXPECT_EQ(r.server_name, "alpha");
  EXPECT_EQ(r.type, "DADI");
  EXPECT_EQ(r.login_needed, 1);
  // The third LineView field travels as the 0 or 1 in each WireLine. login_needed is 1 because
  // this config has login on.
  EXPECT_EQ(r.lines, (std::vector<wire::WireLine>{{"PORT", "PORT01", 0}, {"PORT", "PORT02", 1}}));
  // Any server listening here answers an empty name; another name gets no lines.
  EXPECT_EQ(AnswerListLines(wire::ListLinesRequest{""}, s, lines).lines.size(), 2u);
  wire::ListLinesReply other = AnswerListLines(wire::ListLinesRequest{"beta"}, s, lines);
  EXPECT_EQ(other.status, wire::kServerUnknown);
  EXPECT_TRUE(other.lines.empty());
  std::vector<uint8_t> bytes;
  EXPECT_EQ(wire::EncodeListLinesReply(other, &bytes), wire::kWireOk);
}

struct QenCase {
  const char* name;
  std::string server, general, specific, user, password;
  uint8_t status;
  size_t index;
};

void PrintTo(const QenCase& c, std::ostream* os) { *os << c.name; }

class QenChoose : public testing::TestWithParam<QenCase> {};

TEST_P(QenChoose, Line) {
  const QenCase& c = GetParam();
  ServerConfig s = MakeServer("alpha", true, false);
  // PORT01 is the only line marked true, and the Busy case shows that mark makes it busy. So
  // choices that may take any PORT line land on PORT02, at index 1.
  std::vector<LineView> lines{{"PORT", "PORT01", true}, {"PORT", "PORT02", false}, {"modem", "m1", false}};
  QenChoice choice = ChooseQenLine(wire::QenOpenRequest{c.server, c.general, c.specific, c.user, c.password}, s, lines);
  EXPECT_EQ(choice.status, c.status);
  // The index only has meaning when a line was opened, so refused rows leave it unchecked.
  if (c.status == wire::kQenOpened) {
    EXPECT_EQ(choice.index, c.index);
  }
}

// Empty general and specific names take the first free line of any group, and an empty server name
// still reaches this server (SpecificOnly). A specific name outside the given general group is no
// such line. The marked supervisor passes the login check and opens m1.
INSTANTIATE_TEST_SUITE_P(
    Table, QenChoose,
    testing::Values(QenCase{"Exact", "alpha", "PORT", "PORT02", "demo", "pw", wire::kQenOpened, 1},
                    QenCase{"FirstFreeOfGeneral", "alpha", "PORT", "", "demo", "pw", wire::kQenOpened, 1},
                    QenCase{"AnyLine", "alpha", "", "", "demo", "pw", wire::kQenOpened, 1},
                    QenCase{"SpecificOnly", "", "", "m1", "demo", "pw", wire::kQenOpened, 2},
                    QenCase{"Busy", "alpha", "PORT", "PORT01", "demo", "pw", wire::kQenLineBusy, 0},
                    QenCase{"NoSuchLine", "alpha", "PORT", "m1", "demo", "pw", wire::kQenNoSuchLine, 0},
                    QenCase{"LoginRefused", "alpha", "PORT", "PORT02", "demo", "nope", wire::kQenLoginRefused, 0},
                    QenCase{"MarkedSupervisor", "alpha", "", "m1", "\x80root", "toor", wire::kQenOpened, 2},
                    QenCase{"OtherServer", "beta", "PORT", "PORT02", "demo", "pw", wire::kQenUnknownServer, 0}),
    [](const testing::TestParamInfo<QenCase>& info) { return std::string(info.param.name); });

TEST(QenLineFormat, DivisorCodesToRates) {
  // The table is not one formula. 12 gives 9600 and 1 gives 115200, but 72 gives 1800 and 36 gives
  // 3600, and 2500 and 2501 stand for 230400 and 460800.
  const std::pair<uint16_t, uint32_t> table[] = {
      {2304, 50},  {1536, 75},    {1023, 110},  {853, 135},   {768, 150},   {384, 300},  {192, 600},
      {96, 1200},  {72, 1800},    {58, 2000},   {48, 2400},   {36, 3600},   {24, 4800},  {18, 7200},
      {12, 9600},  {6, 19200},    {3, 38400},   {2, 57600},   {1, 115200},  {2500, 230400}, {2501, 460800},
  };
  for (auto [code, rate] : table) EXPECT_EQ(RateFromDivisor(code), rate) << code;
  EXPECT_EQ(RateFromDivisor(0), 0u) << "no rate: nothing to apply";
}

TEST(QenLineFormat, FormatByte) {
  struct Row {
    uint8_t format, data, stop, parity;
  };
  // The rows fit this layout: the low two bits give 5 to 8 data bits, bit 2 gives two stop bits,
  // bit 3 turns parity on, and bit 4 then picks even. So 0x1A is 7 bits with even parity, while
  // 0x10 sets bit 4 without bit 3 and so has no parity.
  for (Row r : {Row{0x03, 8, 1, kParityNone}, Row{0x00, 5, 1, kParityNone}, Row{0x06, 7, 2, kParityNone},
                Row{0x0B, 8, 1, kParityOdd}, Row{0x1A, 7, 1, kParityEven}, Row{0x10, 5, 1, kParityNone}}) {
    uint8_t d = 0, s = 0, p = 0;
    ApplyQenFormat(r.format, &d, &s, &p);
    EXPECT_EQ(d, r.data) << int(r.format);
    EXPECT_EQ(s, r.stop) << int(r.format);
    EXPECT_EQ(p, r.parity) << int(r.format);
  }
}

}  // namespace
}  // namespace orvi::agsim
