/*
 * These tests feed ParseConfig INI-style text and check the parsed Config: server and line fields,
 * defaults and inheritance, and LineLogin, which decides a line's effective login. A parameterised
 * table of bad inputs checks that each error reports the right line and message text, and that a
 * failed parse leaves the output untouched. Further tests cover the 16-server and 64-line limits,
 * port clashes that are allowed only across different addresses, comments and CRLF input, and
 * loading the shipped demo file through LoadConfigFile.
 */
#include "agsim/config.h"

#include <gtest/gtest.h>

#include <string>

namespace orvi::agsim {
namespace {

// The module, line and relay sections deliberately leave many keys unset, so the defaults can be
// checked against the explicit values.
const char kFull[] = R"(# two servers
[agsim]
discovery = 0

[server alpha]
type = DADI
ipx = 0000ABCD:0A0B0C0D0E0F
login = yes
user = admin secret
user = boss hunter2 super
port = 20100
delay_ms = 50

[server beta]
type = VORI
address = 127.0.0.2

[line alpha PORT01]
general = PORT
backend = echo
telnet = 20101
raw = off
in_use = accept

[line alpha modem]
state = busy
backend = pty
login = no
drop_after = 100
delay_ms = 250

[line beta relay1]
backend = relay 127.0.0.1:7000
)";

TEST(AgsimConfig, ReadsEverySetting) {
  Config c;
  ConfigError e;
  // ParseConfig returns 0 on success and -1 on failure, filling ConfigError with a line number and
  // a message.
  ASSERT_EQ(ParseConfig(kFull, &c, &e), 0) << e.line << ": " << e.message;
  EXPECT_EQ(c.discovery_port, 0);
  ASSERT_EQ(c.servers.size(), 2u);
  const ServerConfig& a = c.servers[0];
  EXPECT_EQ(a.name, "alpha");
  EXPECT_EQ(a.type, "DADI");
  EXPECT_EQ(a.address, "");
  // "0000ABCD:0A0B0C0D0E0F" splits at the colon into 4 network bytes {0x00, 0x00, 0xAB, 0xCD} and
  // 6 node bytes.
  const uint8_t net[4] = {0, 0, 0xAB, 0xCD};
  const uint8_t node[6] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
  EXPECT_EQ(0, memcmp(a.ipx_network, net, 4));
  EXPECT_EQ(0, memcmp(a.ipx_node, node, 6));
  EXPECT_TRUE(a.login);
  ASSERT_EQ(a.users.size(), 2u);
  EXPECT_EQ(a.users[0].name, "admin");
  EXPECT_EQ(a.users[0].password, "secret");
  // Only a third user field of "super" sets the super flag; a third field of any other value is
  // rejected.
  EXPECT_FALSE(a.users[0].super);
  EXPECT_TRUE(a.users[1].super);
  EXPECT_EQ(a.port, 20100);
  EXPECT_EQ(a.delay_ms, 50u);
  EXPECT_EQ(c.servers[1].address, "127.0.0.2");
  EXPECT_FALSE(c.servers[1].login);

  ASSERT_EQ(c.lines.size(), 3u);
  const LineConfig& p = c.lines[0];
  EXPECT_EQ(p.server, "alpha");
  EXPECT_EQ(p.general, "PORT");
  EXPECT_EQ(p.specific, "PORT01");
  EXPECT_EQ(p.backend, BackendKind::kEcho);
  EXPECT_EQ(p.telnet_port, 20101);
  // The value "off" becomes kPortOff, which is different from 0 (a port of the system's choice).
  EXPECT_EQ(p.raw_port, kPortOff);
  EXPECT_FALSE(p.busy);
  EXPECT_EQ(p.in_use, InUse::kAccept);
  EXPECT_TRUE(c.LineLogin(p)) << "inherits the server's login";

  const LineConfig& m = c.lines[1];
  EXPECT_EQ(m.general, "modem") << "general name defaults to the specific one";
  EXPECT_TRUE(m.busy);
  EXPECT_EQ(m.backend, BackendKind::kPty);
  EXPECT_FALSE(c.LineLogin(m)) << "the line's own login setting wins";
  EXPECT_EQ(m.drop_after, 100u);
  EXPECT_EQ(m.delay_ms, 250u);
  EXPECT_EQ(m.telnet_port, 0) << "Telnet and raw default to a port of the system's choice";
  EXPECT_EQ(m.raw_port, 0);
  EXPECT_EQ(m.in_use, InUse::kRefuse) << "TCP refuses newcomers unless the line says otherwise";

  const LineConfig& r = c.lines[2];
  EXPECT_EQ(r.backend, BackendKind::kRelay);
  EXPECT_EQ(r.relay_address, "127.0.0.1");
  EXPECT_EQ(r.relay_port, 7000);
  // Beta sets no login, so its relay line has no login either.
  EXPECT_FALSE(c.LineLogin(r));
}

struct BadCase {
  const char* name;
  const char* text;
  int line;               // where the error is reported (0: the whole file)
  const char* contains;   // part of the message
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class AgsimConfigErrors : public testing::TestWithParam<BadCase> {};

TEST_P(AgsimConfigErrors, NamesLineAndProblem) {
  const BadCase& bc = GetParam();
  Config c;
  c.discovery_port = 1234;  // must stay untouched on failure
  ConfigError e;
  ASSERT_EQ(ParseConfig(bc.text, &c, &e), -1);
  EXPECT_EQ(e.line, bc.line) << e.message;
  EXPECT_NE(e.message.find(bc.contains), std::string::npos) << e.message;
  EXPECT_EQ(c.discovery_port, 1234);
}

#define SRV "[server s]\ntype = DADI\n"
INSTANTIATE_TEST_SUITE_P(
    Table, AgsimConfigErrors,
    testing::Values(
        BadCase{"KeyOutsideASection", "type = DADI\n", 1, "outside a section"},
        BadCase{"LineWithoutKeyAndValue", "[server s]\ntype = DADI\nnonsense\n", 3, "key = value"},
        BadCase{"UnknownServerType", "[server s]\ntype = FOO\n", 2, "DADI or VORI"},
        BadCase{"ServerWithoutType", "[server s]\n", 0, "has no type"},
        BadCase{"ServerTwice", "[server s]\ntype = DADI\n[server s]\n", 3, "twice"},
        BadCase{"QuestionMarkInServerName", "[server bad?name]\n", 1, "'?'"},
        BadCase{"ServerNameOver47",
                "[server abcdefghijabcdefghijabcdefghijabcdefghijabcdefgh]\n", 1, "47"},
        BadCase{"LineOfAnUndeclaredServer", "[line s one]\n", 1, "not declared"},
        BadCase{"LineTwice", SRV "[line s one]\n[line s one]\n", 4, "twice"},
        BadCase{"LineNameOver16", SRV "[line s abcdefghijabcdefg]\n", 3, "16"},
        BadCase{"GeneralNameOver16", SRV "[line s one]\ngeneral = abcdefghijabcdefg\n", 4,
                "general"},
        BadCase{"UnknownLineKey", SRV "[line s one]\ncolour = red\n", 4, "unknown key"},
        BadCase{"TelnetPortOver65535", SRV "[line s one]\ntelnet = 70000\n", 4, "telnet"},
        BadCase{"NegativeRawPort", SRV "[line s one]\nraw = -1\n", 4, "raw"},
        BadCase{"UnknownBackend", SRV "[line s one]\nbackend = serial\n", 4, "backend"},
        BadCase{"RelayToAName", SRV "[line s one]\nbackend = relay localhost:80\n", 4, "relay"},
        BadCase{"RelayToPortZero", SRV "[line s one]\nbackend = relay 127.0.0.1:0\n", 4, "relay"},
        BadCase{"UnknownState", SRV "[line s one]\nstate = maybe\n", 4, "free or busy"},
        BadCase{"UnknownLogin", SRV "[line s one]\nlogin = perhaps\n", 4, "yes or no"},
        BadCase{"DropAfterNotANumber", SRV "[line s one]\ndrop_after = many\n", 4, "drop_after"},
        BadCase{"DelayOverTheLimit", SRV "[line s one]\ndelay_ms = 600001\n", 4, "delay_ms"},
        BadCase{"UnknownInUse", SRV "[line s one]\nin_use = queue\n", 4, "refuse or accept"},
        BadCase{"ShortIpxAddress", SRV "ipx = 1234:5678\n", 3, "ipx"},
        BadCase{"NonHexIpxAddress", SRV "ipx = 0000000G:000000000001\n", 3, "ipx"},
        BadCase{"ShortIpv4Address", SRV "address = 127.0.0\n", 3, "IPv4"},
        BadCase{"ThirdUserFieldNotSuper", SRV "user = a b c\n", 3, "super"},
        BadCase{"UserNameOver16", SRV "user = abcdefghijabcdefg pw\n", 3, "16"},
        BadCase{"UserTwice", SRV "user = a b\nuser = a c\n", 4, "twice"},
        BadCase{"ServerPortTakenByALine", SRV "port = 20000\n[line s one]\ntelnet = 20000\n", 0,
                "used twice"},
        BadCase{"RawPortOfTwoLines", SRV "[line s one]\nraw = 20001\n[line s two]\nraw = 20001\n",
                0, "used twice"},
        BadCase{"DiscoveryNotANumber", "[agsim]\ndiscovery = lots\n", 2, "discovery"},
        BadCase{"UnknownSection", "[strange]\n", 1, "unknown section"},
        BadCase{"UnclosedSectionHeader", "[server s\n", 1, "']'"}),
    [](const auto& info) { return std::string(info.param.name); });
#undef SRV

// Port 20000 used twice is accepted here because the two servers bind different addresses.
TEST(AgsimConfig, SamePortOnDifferentAddressesIsFine) {
  const char text[] =
      "[server a]\ntype = DADI\naddress = 127.0.0.2\nport = 20000\n"
      "[server b]\ntype = VORI\naddress = 127.0.0.3\nport = 20000\n";
  Config c;
  ConfigError e;
  EXPECT_EQ(ParseConfig(text, &c, &e), 0) << e.message;
}

TEST(AgsimConfig, LimitsOfTheDataModel) {
  std::string text;
  // A 17th server fails with a message naming the 16-server limit.
  for (int i = 0; i < 17; ++i) text += "[server s" + std::to_string(i) + "]\ntype = DADI\n";
  Config c;
  ConfigError e;
  ASSERT_EQ(ParseConfig(text, &c, &e), -1);
  EXPECT_NE(e.message.find("16 servers"), std::string::npos);

  text = "[server s]\ntype = DADI\n";
  for (int i = 0; i < 64; ++i) text += "[line s l" + std::to_string(i) + "]\n";
  // `c` is reused after the failed parse; exactly 64 lines parse, and one more fails.
  ASSERT_EQ(ParseConfig(text, &c, &e), 0) << e.message;
  EXPECT_EQ(c.lines.size(), 64u);
  text += "[line s one-too-many]\n";
  ASSERT_EQ(ParseConfig(text, &c, &e), -1);
  EXPECT_NE(e.message.find("64 lines"), std::string::npos);
}

TEST(AgsimConfig, CommentsBlankLinesAndCrLf) {
  // Lines starting with ';' or '#' and blank lines are skipped, CR before LF is ignored, and
  // whitespace around keys and values is trimmed.
  const char text[] = "; comment\r\n\r\n[server s]\r\n  type =  VORI  \r\n# done\r\n";
  Config c;
  ConfigError e;
  ASSERT_EQ(ParseConfig(text, &c, &e), 0) << e.message;
  EXPECT_EQ(c.servers[0].type, "VORI");
}

TEST(AgsimConfig, ShippedDemoConfigurationParses) {
  Config c;
  ConfigError e;
  // AGSIM_SOURCE_DIR must be defined at build time; the test reads the real example file from the
  // source tree.
  ASSERT_EQ(LoadConfigFile(std::string(AGSIM_SOURCE_DIR) + "/agsim/examples/demo.conf", &c, &e), 0) << e.message;
  ASSERT_EQ(c.servers.size(), 2u);
  EXPECT_EQ(c.servers[0].name, "agsim-dadi");
  EXPECT_EQ(c.servers[0].type, "DADI");
  EXPECT_EQ(c.servers[1].name, "agsim-vori");
  EXPECT_EQ(c.servers[1].type, "VORI");
  bool echo = false, busy = false, login = false, pty = false;
  for (const auto& l : c.lines) {
    echo |= l.backend == BackendKind::kEcho && !l.busy;
    busy |= l.busy;
    login |= c.LineLogin(l);
    pty |= l.backend == BackendKind::kPty;
  }
  EXPECT_TRUE(echo && busy && login && pty);
}

}  // namespace
}  // namespace orvi::agsim
