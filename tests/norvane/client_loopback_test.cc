// The library against small loopback servers built on the codecs: discovery, resolution, line
// lists, logins, QEN lines and TCP streams, each with its failure answers.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>

#include <cstring>
#include <future>
#include <set>
#include <string>

#include "contracts/norvane.h"
#include "norvane/norvane_client.h"
#include "norvane/wire/qen.h"
#include "norvane/wire/server.h"
#include "tests/norvane/fake_servers.h"

namespace orvi::norvane {
namespace {

using testing::Bytes;
using testing::FakeDiscovery;
using testing::FakeTcpServer;
using UniqueFd = platform::UniqueFd;

uint32_t Ip(const char* text) {
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return a.s_addr;
}

// Builds one discovery answer; the IPX node's last byte is the name length, so "AG-FIVE" gets node
// 02 00 00 00 00 07 and "AG-TWO" gets 02 00 00 00 00 06, which the IPX resolve and stream cases
// later expect byte for byte.
wire::DiscoverReply Announce(const std::string& name, const std::string& type, uint16_t port,
                             uint8_t kinds = wire::kKindIp, const char* ip = "0.0.0.0") {
  wire::DiscoverReply r;
  r.name = name;
  r.type = type;
  r.kinds = kinds;
  r.tcp_port = port;
  const uint32_t a = Ip(ip);
  std::memcpy(r.ip.data(), &a, 4);
  r.ipx_network = {0x00, 0x00, 0xBE, 0xEF};
  r.ipx_node = {0x02, 0x00, 0x00, 0x00, 0x00, static_cast<uint8_t>(name.size())};
  return r;
}

// Every test client uses a 200 ms discovery window and 2 s connect and reply limits; its server
// port comes from the same DeadPort helper the refused-connection cases use.
std::unique_ptr<Norvane> Client(std::vector<Endpoint> targets) {
  NorvaneConfig config;
  config.targets = std::move(targets);
  config.discovery_ms = 200;
  config.connect_ms = 2000;
  config.reply_ms = 2000;
  config.server_port = testing::DeadPort();
  return CreateNorvane(config);
}

// Waits (on the descriptor the library offers) for the next receive result that is not 0.
int NextQen(Norvane& n, int handle, uint8_t line, std::string* bytes, uint16_t* status) {
  // Tries at most 100 times and waits up to 3 s on the descriptor before each retry, so a silent
  // line ends with 0 instead of hanging the test; bytes are copied out only for a positive result,
  // while status is written by ReceiveQen itself.
  for (int rounds = 0; rounds < 100; ++rounds) {
    uint8_t buffer[kQenReceiveCapacity];
    uint16_t length = sizeof buffer;
    const int r = n.ReceiveQen(handle, line, buffer, &length, status);
    if (r > 0) bytes->assign(buffer, buffer + length);
    if (r != 0) return r;
    pollfd p{n.QenFd(handle), POLLIN, 0};
    if (::poll(&p, 1, 3000) <= 0) return 0;
  }
  return 0;
}

// Same polling loop as NextQen, for a stream handle; the out string changes only when bytes
// arrive, so a negative result leaves the previous contents in place.
int NextStream(Norvane& n, int handle, std::string* bytes) {
  for (int rounds = 0; rounds < 100; ++rounds) {
    uint8_t buffer[1024];
    uint16_t length = sizeof buffer;
    const int r = n.ReceiveStream(handle, buffer, &length);
    if (r > 0) bytes->assign(buffer, buffer + length);
    if (r != 0) return r;
    pollfd p{n.StreamFd(handle), POLLIN, 0};
    if (::poll(&p, 1, 3000) <= 0) return 0;
  }
  return 0;
}

// The first server-side connection goes to the test; later ones stay open until the fixture
// ends. Runs on the fake server's thread only.
void Keep(UniqueFd& fd, std::promise<UniqueFd>* first, bool* given, std::vector<UniqueFd>* kept) {
  // The flag is needed because a std::promise accepts only one set_value; a second call would
  // throw, so each later accept is moved into the vector instead.
  if (!*given) {
    *given = true;
    first->set_value(std::move(fd));
  } else {
    kept->push_back(std::move(fd));
  }
}

// --- discovery and resolution ---

TEST(NorvaneDiscovery, FindsServersOfBothTargetsWithTheirTypes) {
  // The second server announces both IP and IPX kinds, so it alone appears in the IPX listing
  // below.
  FakeDiscovery one({Announce("AG-ONE", "DADI", 1111)});
  FakeDiscovery two({Announce("AG-TWO", "VORI", 2222, wire::kKindIp | wire::kKindIpx)});
  auto n = Client({one.target(), two.target()});

  char names[kMaxServers][kServerNameSize];
  char types[kMaxServers][kServerTypeSize];
  // Filling both tables with 0x55 first shows that the library writes zeros through every slot
  // past the count, not just a terminator.
  std::memset(names, 0x55, sizeof names);
  std::memset(types, 0x55, sizeof types);
  ASSERT_EQ(n->DiscoverIpServers(names, types), 2);
  // Compared as a set because the two targets answer in no fixed order, yet each name must stay
  // paired with its own type.
  std::set<std::pair<std::string, std::string>> got = {{names[0], types[0]},
                                                       {names[1], types[1]}};
  EXPECT_EQ(got, (std::set<std::pair<std::string, std::string>>{{"AG-ONE", "DADI"},
                                                                 {"AG-TWO", "VORI"}}));
  for (size_t i = 2; i < kMaxServers; ++i) {
    for (size_t j = 0; j < kServerNameSize; ++j) ASSERT_EQ(names[i][j], 0) << i;
    for (size_t j = 0; j < kServerTypeSize; ++j) ASSERT_EQ(types[i][j], 0) << i;
  }

  char ipx[kMaxServers][kServerNameSize];
  // Only the server whose kinds include kKindIpx is listed, so one of the two announcements counts
  // here.
  ASSERT_EQ(n->DiscoverIpxServers(ipx), 1);
  EXPECT_STREQ(ipx[0], "AG-TWO");
}

TEST(NorvaneDiscovery, KeepsSixteenOfMoreServers) {
  std::vector<wire::DiscoverReply> many;
  // Twenty announcements against a table the test expects to stop at 16; names[15] being "AG15"
  // also shows answers are kept in the order they were sent.
  for (int i = 0; i < 20; ++i) many.push_back(Announce("AG" + std::to_string(i), "DADI", 1000 + i));
  FakeDiscovery d(many);
  auto n = Client({d.target()});
  char names[kMaxServers][kServerNameSize];
  char types[kMaxServers][kServerTypeSize];
  EXPECT_EQ(n->DiscoverIpServers(names, types), 16);
  EXPECT_STREQ(names[15], "AG15");
}

TEST(NorvaneDiscovery, NoTargetsNoServers) {
  auto n = Client({});
  char names[kMaxServers][kServerNameSize];
  char types[kMaxServers][kServerTypeSize];
  EXPECT_EQ(n->DiscoverIpServers(names, types), 0);
  uint32_t address = 1;
  // Dotted text resolves without any discovery target and still returns 0 with the parsed address.
  EXPECT_EQ(n->ResolveIpServerName("127.0.0.3", &address), 0);
  EXPECT_EQ(address, Ip("127.0.0.3"));
}

TEST(NorvaneResolve, NamesAddressesAndIpxAddresses) {
  FakeDiscovery d({Announce("AG-ONE", "DADI", 1111),
                   Announce("AG-FIVE", "VORI", 5555, wire::kKindIp | wire::kKindIpx,
                            "127.0.0.5")});
  auto n = Client({d.target()});

  struct Case {
    const char* name;
    int result;
    const char* address;
  };
  // The last case checks a failure: an empty name returns -1 and writes 0 over the 0xFFFFFFFF put
  // there first.
  const Case cases[] = {
      {"AG-ONE", 0, "127.0.0.1"},    // the reply's source address
      {"AG-FIVE", 0, "127.0.0.5"},   // the address the reply names
      {"127.0.0.7", 0, "127.0.0.7"}, // dotted text needs nobody
      {"localhost", 0, "127.0.0.1"}, // no server answers: the system resolver
      {"", -1, "0.0.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeded with all ones so each case shows that the library wrote the address, including on
    // failure.
    uint32_t address = 0xFFFFFFFF;
    EXPECT_EQ(n->ResolveIpServerName(c.name, &address), c.result);
    EXPECT_EQ(address, Ip(c.address));
  }

  uint8_t network[4];
  uint8_t node[6];
  // AG-FIVE was announced with the IPX kind, so its network and node come back as Announce built
  // them.
  ASSERT_EQ(n->ResolveIpxServerName("AG-FIVE", network, node), 0);
  EXPECT_EQ(Bytes(network, network + 4), (Bytes{0x00, 0x00, 0xBE, 0xEF}));
  EXPECT_EQ(Bytes(node, node + 6), (Bytes{0x02, 0, 0, 0, 0, 7}));
  // AG-ONE lacks the IPX kind, so the lookup fails and the node buffer is zeroed rather than left
  // with AG-FIVE's bytes.
  EXPECT_EQ(n->ResolveIpxServerName("AG-ONE", network, node), -1);  // not an IPX server
  EXPECT_EQ(Bytes(node, node + 6), Bytes(6, 0));

  char name[kServerNameSize] = {};
  // The address is passed as the plain integer 0x7F000005, not through Ip(), and the test expects
  // the AG-FIVE name for it; 0x7F000063 below matches no announcement.
  EXPECT_GE(n->ResolveAddress(0x7F000005, name), 1);
  EXPECT_STREQ(name, "AG-FIVE");
  std::memset(name, 0, sizeof name);
  EXPECT_LE(n->ResolveAddress(0x7F000063, name), 0);
  EXPECT_STREQ(name, "");
}

// --- line lists and logins ---

class ServerRequests : public ::testing::Test {
 protected:
  // Members are built in declaration order, so server_ must come before discovery_, which
  // announces its port, and discovery_ before n_, which targets it; reordering the fields would
  // read an unbuilt server.
  ServerRequests()
      : server_([this](UniqueFd& fd) { Serve(fd.Get()); }),
        discovery_({Announce("AG-ONE", "DADI", server_.port())}),
        n_(Client({discovery_.target()})) {}
  // Stopping the server first keeps its thread from running Serve while the fixture's members are
  // being destroyed.
  ~ServerRequests() override { server_.Stop(); }

  // Reads one request frame and answers it on the same connection; an unreadable frame closes it
  // without a reply.
  void Serve(int fd) {
    uint8_t type = 0;
    Bytes payload;
    if (!testing::ReadFrameFrom(fd, &type, &payload)) return;
    Bytes out;
    if (type == wire::kListLinesRequest) {
      wire::ListLinesRequest req;
      wire::DecodeListLinesRequest(payload, &req);
      wire::ListLinesReply reply;
      // Any name other than AG-ONE gets only a status, so the client sees no lines for it.
      if (req.server_name != "AG-ONE") {
        reply.status = wire::kServerUnknown;
      } else {
        reply.server_name = "AG-ONE";
        reply.type = "DADI";
        reply.login_needed = 1;
        // Both names in the first line are longer than the record slots, to test the truncation
        // checked in LineListFillsRecordsWithinTheirSlots.
        reply.lines = {{"GENERAL-LONG-16C", "SPECIFIC-LONGER1", 0}, {"G2", "S2", 1}};
      }
      wire::EncodeListLinesReply(reply, &out);
    } else if (type == wire::kLoginRequest) {
      wire::LoginRequest req;
      wire::DecodeLoginRequest(payload, &req);
      // Raw results: alice with the right password gets 16, with another 15, boss 17, anyone else
      // kInvalidUser; LoginResults expects these to come back as kLoginAccepted, kInvalidPassword
      // and kLoginAcceptedMarked.
      uint8_t result = kInvalidUser;
      if (req.server_name != "AG-ONE") result = wire::kServerUnknown;
      else if (req.login_name == "alice") result = req.password == "secret" ? 16 : 15;
      else if (req.login_name == "boss") result = 17;
      // Checked after the result is chosen, so "mute" gets no reply whatever the server name.
      if (req.login_name == "mute") return;  // closes without a reply
      if (req.login_name == "garble") {
        // A hand-built frame: type, a two-byte length of 1, then result 99, which is not among the
        // results above.
        out = {wire::kLoginReply, 0x00, 0x01, 99};
      } else {
        wire::EncodeLoginReply({result}, &out);
      }
    }
    testing::WriteAll(fd, out);
  }

  FakeTcpServer server_;
  FakeDiscovery discovery_;
  std::unique_ptr<Norvane> n_;
};

TEST_F(ServerRequests, LineListFillsRecordsWithinTheirSlots) {
  LineRecord lines[kMaxLines];
  // Pre-filled with 0x55 so the check on lines[2] can tell that untouched records stay untouched.
  std::memset(lines, 0x55, sizeof lines);
  char protocol[kProtocolTextSize];
  std::memset(protocol, 0x55, sizeof protocol);
  int login_needed = -7;
  ASSERT_EQ(n_->ListIpServerLines(0, "AG-ONE", lines, protocol, &login_needed), 2);
  EXPECT_STREQ(protocol, "DADI");
  // "DADI" ends at index 4; index 7 being zero shows the rest of the protocol field is cleared
  // too, not only the terminator.
  EXPECT_EQ(protocol[7], 0);
  EXPECT_EQ(login_needed, 1);
  EXPECT_STREQ(lines[0].server_name, "AG-ONE");
  // The 16-character names are cut to fit their slots, "GENERAL-LONG-16C" to eight characters and
  // "SPECIFIC-LONGER1" to fourteen, always ending in a terminator.
  EXPECT_STREQ(lines[0].general_line, "GENERAL-");
  EXPECT_STREQ(lines[0].specific_line, "SPECIFIC-LONGE");
  EXPECT_EQ(lines[0].state, 0);
  EXPECT_STREQ(lines[1].specific_line, "S2");
  EXPECT_EQ(lines[1].state, 1);
  EXPECT_EQ(lines[2].server_name[0], 0x55);  // nothing past the count

  // With the address of a configured server the discovered port is used.
  EXPECT_EQ(n_->ListIpServerLines(Ip("127.0.0.1"), "AG-ONE", lines, protocol, &login_needed), 2);
}

TEST_F(ServerRequests, LineListFailures) {
  LineRecord lines[kMaxLines];
  char protocol[kProtocolTextSize];
  int login_needed = 0;
  // Known address, a name the server disowns.
  EXPECT_EQ(n_->ListIpServerLines(Ip("127.0.0.1"), "NOT-HERE", lines, protocol, &login_needed),
            -1);
  // A name nobody answers for.
  EXPECT_EQ(n_->ListIpServerLines(0, "NOBODY", lines, protocol, &login_needed), -1);
  // A 60-character server name is refused with -1, the same answer as an unknown server.
  EXPECT_EQ(n_->ListIpServerLines(0, std::string(60, 'N').c_str(), lines, protocol, &login_needed),
            -1);
}

TEST_F(ServerRequests, LoginResults) {
  struct Case {
    const char* server;
    const char* login;
    const char* password;
    int result;
  };
  // The two -1 cases for mute and garble show that a missing reply and an unknown result code are
  // both reported as failure rather than passed through.
  const Case cases[] = {
      {"AG-ONE", "alice", "secret", kLoginAccepted},
      {"AG-ONE", "alice", "wrong", kInvalidPassword},
      {"AG-ONE", "nobody", "secret", kInvalidUser},
      {"AG-ONE", "boss", "x", kLoginAcceptedMarked},
      {"AG-ONE", "mute", "x", -1},    // connection closed, no reply
      {"AG-ONE", "garble", "x", -1},  // a result the protocol does not have
      {"NOBODY", "alice", "secret", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.login);
    EXPECT_EQ(n_->LoginIpServer(0, c.server, c.login, c.password), c.result);
  }
  EXPECT_EQ(n_->LoginIpServer(Ip("127.0.0.1"), "AG-ONE", "alice", "secret"), kLoginAccepted);
  // A 33-character password is refused with -1 even for a user and server that would otherwise log
  // in.
  const std::string long_password(33, 'p');
  EXPECT_EQ(n_->LoginIpServer(0, "AG-ONE", "alice", long_password.c_str()), -1);
}

// --- QEN lines ---

// A QEN server that answers opens by the specific line name and hands opened lines to the test.
class QenLines : public ::testing::Test {
 protected:
  // Same ordering rule as ServerRequests: the server is built first so discovery can announce its
  // port.
  QenLines()
      : server_([this](UniqueFd& fd) { Serve(fd); }),
        discovery_({Announce("AG-ONE", "DADI", server_.port())}),
        n_(Client({discovery_.target()})) {}
  // Serve writes last_open_, opened_ and kept_ on the server thread, so the server stops before
  // those members are destroyed.
  ~QenLines() override { server_.Stop(); }

  // Only a well-formed open request is answered; any other first frame or a decode failure closes
  // the connection silently.
  void Serve(UniqueFd& fd) {
    uint8_t type = 0;
    Bytes payload;
    if (!testing::ReadFrameFrom(fd.Get(), &type, &payload) || type != wire::kQenOpen) return;
    wire::QenOpenRequest open;
    if (wire::DecodeQenOpenRequest(payload, &open) != wire::kWireOk) return;
    last_open_ = open;
    wire::QenOpenReply reply{wire::kQenOpened, 4, 0x06};
    if (open.specific_line == "BUSY") reply = {wire::kQenLineBusy, 0, 0};
    if (open.specific_line == "NONE") reply = {wire::kQenNoSuchLine, 0, 0};
    if (open.login_name != "alice") reply = {wire::kQenLoginRefused, 0, 0};
    Bytes out;
    wire::EncodeQenOpenReply(reply, &out);
    // The data frame goes out in the same write as the reply, so the client has to keep bytes that
    // arrive behind the reply instead of dropping them.
    if (open.specific_line == "EAGER") {  // data right behind the reply, same segment
      wire::EncodeQenData(4, Bytes{'!', '!'}, &out);
    }
    testing::WriteAll(fd.Get(), out);
    // Only opened lines are handed on; refused opens close here when the connection goes out of
    // scope.
    if (reply.status == wire::kQenOpened) Keep(fd, &opened_, &first_given_, &kept_);
  }

  ConnectRecord Record(const std::string& specific) {
    ConnectRecord r = ZeroConnectRecord();
    r.network_kind = ConnectRecord::kNetworkIp;
    r.SetProtocolName("QEN");
    r.SetPortText("599");
    // The port text says 599 but both extension bytes are zero; the opens in these tests still
    // reach the fake server's port.
    r.ext_port[0] = r.ext_port[1] = 0;  // the port comes from discovery
    r.SetServerName("AG-ONE");
    r.address = Ip("127.0.0.1");
    r.SetGeneralLine("GENERAL-LONG-16C");
    r.SetSpecificLine(specific);
    return r;
  }

  int Open(const std::string& specific, const char* login = "alice") {
    const ConnectRecord r = Record(specific);
    // Seeded with 0xEE so the checks after a successful open show that both values were written.
    line_ = 0xEE;
    modem_ = 0xEE;
    return n_->OpenQenLine(&r, login, "pw", &line_, &modem_);
  }

  // Returns an empty descriptor if no line was opened within five seconds, which the callers'
  // ASSERT_TRUE(s) catches.
  UniqueFd ServerSide() {
    auto f = opened_.get_future();
    if (f.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return {};
    return f.get();
  }

  FakeTcpServer server_;
  FakeDiscovery discovery_;
  std::unique_ptr<Norvane> n_;
  std::promise<UniqueFd> opened_;
  bool first_given_ = false;
  std::vector<UniqueFd> kept_;
  wire::QenOpenRequest last_open_;
  uint8_t line_ = 0;
  uint8_t modem_ = 0;
};

TEST_F(QenLines, OpenResults) {
  // Open results: BUSY maps to kRetryLater, an unknown line to 0 and a refused login to -1; only
  // success gives a positive handle.
  EXPECT_EQ(Open("BUSY"), kRetryLater);
  EXPECT_EQ(Open("NONE"), 0);
  EXPECT_EQ(Open("S1", "mallory"), -1);
  const int h = Open("S1");
  ASSERT_GT(h, 0);
  EXPECT_EQ(line_, 4);
  EXPECT_EQ(modem_, 0x06);
  // Long names travel whole through the record's extension.
  EXPECT_EQ(last_open_.general_line, "GENERAL-LONG-16C");
  EXPECT_EQ(last_open_.server_name, "AG-ONE");
  // A QEN handle has a pollable descriptor, while the stream lookup rejects the same handle.
  EXPECT_GT(n_->QenFd(h), 0);
  EXPECT_EQ(n_->StreamFd(h), -1);  // not a stream handle
}

TEST_F(QenLines, OpenFindsTheServerByNameOrByThePortExtension) {
  ConnectRecord by_name = Record("S1");
  // With no address, the server is found by its name through discovery.
  by_name.address = 0;
  uint8_t line = 0, modem = 0;
  EXPECT_GT(n_->OpenQenLine(&by_name, "alice", "pw", &line, &modem), 0);

  ConnectRecord dead = Record("S1");
  // Putting the refused port into the port text makes this open fail with kRetryLater instead of
  // reaching the fake server.
  dead.SetPortText(std::to_string(testing::DeadPort()));
  EXPECT_EQ(n_->OpenQenLine(&dead, "alice", "pw", &line, &modem), kRetryLater);

  ConnectRecord nameless = ZeroConnectRecord();
  // A zeroed record and a null pointer are both refused with -1.
  EXPECT_EQ(n_->OpenQenLine(&nameless, "alice", "pw", &line, &modem), -1);
  EXPECT_EQ(n_->OpenQenLine(nullptr, "alice", "pw", &line, &modem), -1);
}

TEST_F(QenLines, CarriesBytesAndEventsBothWays) {
  const int h = Open("S1");
  ASSERT_GT(h, 0);
  UniqueFd s = ServerSide();
  ASSERT_TRUE(s);

  const uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(n_->SendQen(h, 4, hello, sizeof hello), 5);
  uint8_t type = 0;
  Bytes payload;
  ASSERT_TRUE(testing::ReadFrameFrom(s.Get(), &type, &payload));
  EXPECT_EQ(type, wire::kQenData);
  // Each QEN data payload starts with the line number, then the bytes: here 4 followed by "hello".
  EXPECT_EQ(payload, (Bytes{4, 'h', 'e', 'l', 'l', 'o'}));

  // One data frame and four events go out in a single write; the client must hand them back one
  // per receive call, in that order.
  Bytes out;
  wire::EncodeQenData(4, Bytes{'w', 'o', 'r', 'l', 'd'}, &out);
  wire::EncodeQenEvent({4, wire::kQenEventFlowOff, 0}, &out);
  wire::EncodeQenEvent({4, wire::kQenEventFlowOn, 0}, &out);
  wire::EncodeQenEvent({4, wire::kQenEventModemStatus, kQenStatusDcdChanged}, &out);
  wire::EncodeQenEvent({4, wire::kQenEventNormalTermination, 0}, &out);
  ASSERT_TRUE(testing::WriteAll(s.Get(), out));

  std::string bytes;
  uint16_t status = 0;
  EXPECT_EQ(NextQen(*n_, h, 4, &bytes, &status), 5);
  EXPECT_EQ(bytes, "world");
  EXPECT_EQ(NextQen(*n_, h, 4, &bytes, &status), kQenFlowOff);
  EXPECT_EQ(NextQen(*n_, h, 4, &bytes, &status), kQenFlowOn);
  EXPECT_EQ(NextQen(*n_, h, 4, &bytes, &status), kQenModemStatusChange);
  EXPECT_EQ(status, kQenStatusDcdChanged);
  EXPECT_EQ(NextQen(*n_, h, 4, &bytes, &status), kQenNormalTermination);
  // The server side is still open here, so -1 comes from the normal termination event that ended
  // the handle.
  EXPECT_EQ(NextQen(*n_, h, 4, &bytes, &status), -1);
}

TEST_F(QenLines, ControlCallsSendTheirFrames) {
  const int h = Open("S1");
  ASSERT_GT(h, 0);
  UniqueFd s = ServerSide();
  ASSERT_TRUE(s);

  QenLineFormat format;
  format.divisor_code = 12;
  format.format = 0x1B;
  EXPECT_EQ(n_->SetQenLineFormat(h, 4, &format), 0);
  // The expected results show DTR off clearing bit 0 (0x07 to 0x06) and RTS off clearing bit 1
  // (0x06 to 0x04).
  uint8_t modem = 0x07;
  EXPECT_EQ(n_->QenModemControl(h, 4, &modem, kQenDtrOff), 0);
  EXPECT_EQ(modem, 0x06);
  EXPECT_EQ(n_->QenModemControl(h, 4, &modem, kQenRtsOff), 0);
  EXPECT_EQ(modem, 0x04);
  EXPECT_EQ(n_->PurgeQen(h, 4, kQenPurgeReceive), 0);
  // Wrong function codes and lines are refused without a frame.
  EXPECT_EQ(n_->QenModemControl(h, 4, &modem, kQenPurgeTransmit), -1);
  EXPECT_EQ(modem, 0x04);
  EXPECT_EQ(n_->PurgeQen(h, 4, kQenDtrOn), -1);
  EXPECT_EQ(n_->PurgeQen(h, 5, kQenPurgeTransmit), -1);
  EXPECT_EQ(n_->CloseQenLine(h, 4), 0);

  const std::vector<Bytes> expected = {
      {wire::kQenLineFormatMsg, 0, 7, 4, 0x00, 0x0C, 0x1B, 0x0F, 0x00, 0x00},
      {wire::kQenModemControlMsg, 0, 3, 4, 27, 0x06},
      {wire::kQenModemControlMsg, 0, 3, 4, 29, 0x04},
      {wire::kQenPurgeMsg, 0, 2, 4, 31},
      {wire::kQenClose, 0, 1, 4},
  };
  for (const Bytes& want : expected) {
    uint8_t type = 0;
    Bytes payload;
    ASSERT_TRUE(testing::ReadFrameFrom(s.Get(), &type, &payload));
    // Rebuilds the frame header from the decoded type and payload size so whole frames can be
    // compared with the table above.
    Bytes got{type, static_cast<uint8_t>(payload.size() >> 8),
              static_cast<uint8_t>(payload.size())};
    got.insert(got.end(), payload.begin(), payload.end());
    EXPECT_EQ(got, want);
  }
  // Closing the line also closes the connection, so the handle no longer sends, polls or closes.
  EXPECT_TRUE(testing::PeerClosed(s.Get()));
  const uint8_t b = 'x';
  EXPECT_EQ(n_->SendQen(h, 4, &b, 1), -1);  // the handle is gone
  EXPECT_EQ(n_->QenFd(h), -1);
  EXPECT_EQ(n_->CloseQenLine(h, 4), -1);
}

TEST_F(QenLines, DataRightBehindTheOpenReplyIsKept) {
  const int h = Open("EAGER");
  ASSERT_GT(h, 0);
  std::string bytes;
  uint16_t status = 0;
  // Two bytes, the "!!" sent with the EAGER reply, are delivered without any further traffic from
  // the server.
  EXPECT_EQ(NextQen(*n_, h, 4, &bytes, &status), 2);
  EXPECT_EQ(bytes, "!!");
}

TEST_F(QenLines, DroppedConnectionIsANetworkFailure) {
  const int h = Open("S1");
  ASSERT_GT(h, 0);
  // Resetting the server side's descriptor drops the connection at once.
  ServerSide().Reset();
  std::string bytes;
  uint16_t status = 0;
  EXPECT_EQ(NextQen(*n_, h, 4, &bytes, &status), -1);
  // The second call shows the failure stays: the dead handle keeps answering -1.
  EXPECT_EQ(NextQen(*n_, h, 4, &bytes, &status), -1);
}

TEST_F(QenLines, GarbageFromTheServerIsABadPacket) {
  const int h = Open("S1");
  ASSERT_GT(h, 0);
  UniqueFd s = ServerSide();
  ASSERT_TRUE(testing::WriteAll(s.Get(), Bytes{0x22, 0x00, 0x02, 9, 'x'}));  // line 9
  std::string bytes;
  uint16_t status = 0;
  // A frame for the wrong line is reported once as kQenBadPacket, after which the handle only
  // fails.
  EXPECT_EQ(NextQen(*n_, h, 4, &bytes, &status), kQenBadPacket);
  EXPECT_EQ(NextQen(*n_, h, 4, &bytes, &status), -1);
}

TEST_F(QenLines, BulkDataSurvivesFramingBothWays) {
  const int h = Open("S1");
  ASSERT_GT(h, 0);
  UniqueFd s = ServerSide();
  ASSERT_TRUE(s);
  // Sizes differ and the byte patterns are position dependent, so lost, doubled or reordered bytes
  // show up in the final comparisons.
  Bytes up(20000), down(30000);
  for (size_t i = 0; i < up.size(); ++i) up[i] = static_cast<uint8_t>(i * 7);
  for (size_t i = 0; i < down.size(); ++i) down[i] = static_cast<uint8_t>(i * 13 + 1);

  // The server side reads what the client sends and sends its own block, on its own thread.
  std::thread server([&] {
    Bytes out;
    for (size_t i = 0; i < down.size(); i += 1000) {
      wire::EncodeQenData(4, std::span<const uint8_t>(down).subspan(i, 1000), &out);
    }
    testing::WriteAll(s.Get(), out);
  });
  Bytes got_up;
  // Reads on the same socket as the writer thread but in the other direction; each payload's first
  // byte is the line number and is skipped.
  std::thread reader([&] {
    while (got_up.size() < up.size()) {
      uint8_t type = 0;
      Bytes payload;
      if (!testing::ReadFrameFrom(s.Get(), &type, &payload) || type != wire::kQenData) return;
      got_up.insert(got_up.end(), payload.begin() + 1, payload.end());
    }
  });

  size_t sent = 0;
  Bytes got_down;
  while (sent < up.size() || got_down.size() < down.size()) {
    if (sent < up.size()) {
      // Sends at most 128 bytes at a time and advances by the count SendQen returns, which may be
      // less than asked.
      const size_t n = std::min<size_t>(128, up.size() - sent);
      const int r = n_->SendQen(h, 4, up.data() + sent, static_cast<uint16_t>(n));
      ASSERT_GE(r, 0);
      sent += static_cast<size_t>(r);
    }
    uint8_t buffer[kQenReceiveCapacity];
    uint16_t length = sizeof buffer;
    uint16_t status = 0;
    const int r = n_->ReceiveQen(h, 4, buffer, &length, &status);
    ASSERT_GE(r, 0);
    got_down.insert(got_down.end(), buffer, buffer + length);
    // Waits only when the receive found nothing and work remains; POLLOUT is added while bytes are
    // still to be sent, so room to send also ends the wait.
    if (r == 0 && (sent < up.size() || got_down.size() < down.size())) {
      pollfd p{n_->QenFd(h), static_cast<short>(POLLIN | (sent < up.size() ? POLLOUT : 0)), 0};
      ASSERT_GT(::poll(&p, 1, 3000), 0) << sent << " " << got_down.size();
    }
  }
  server.join();
  reader.join();
  EXPECT_EQ(got_up, up);
  EXPECT_EQ(got_down, down);
}

// --- streams ---

class Streams : public ::testing::Test {
 protected:
  // Every accepted connection is passed to Keep, with no protocol, so streams carry raw bytes;
  // discovery announces AG-TWO on port 7777, which is not the server's port.
  Streams()
      : server_([this](UniqueFd& fd) { Keep(fd, &accepted_, &first_given_, &kept_); }),
        discovery_({Announce("AG-TWO", "VORI", 7777, wire::kKindIp | wire::kKindIpx)}),
        n_(Client({discovery_.target()})) {}
  // Keep writes accepted_ and kept_ on the server thread, so the server stops before they are
  // destroyed.
  ~Streams() override { server_.Stop(); }

  UniqueFd ServerSide() {
    auto f = accepted_.get_future();
    if (f.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return {};
    return f.get();
  }

  ConnectRecord Record(const char* server, uint32_t address, uint16_t port) {
    ConnectRecord r = ZeroConnectRecord();
    r.SetProtocolName("Telnet");
    r.SetServerName(server);
    r.address = address;
    r.SetPortText(std::to_string(port));
    return r;
  }

  FakeTcpServer server_;
  FakeDiscovery discovery_;
  std::unique_ptr<Norvane> n_;
  std::promise<UniqueFd> accepted_;
  bool first_given_ = false;
  std::vector<UniqueFd> kept_;
};

TEST_F(Streams, CarryBytesBothWaysAndReportTheEnd) {
  const ConnectRecord r = Record("", Ip("127.0.0.1"), server_.port());
  const int h = n_->OpenStream(&r);
  ASSERT_GT(h, 0);
  UniqueFd s = ServerSide();
  ASSERT_TRUE(s);

  uint8_t buffer[64];
  uint16_t length = sizeof buffer;
  // With nothing pending the call returns 0 and sets the length to 0.
  EXPECT_EQ(n_->ReceiveStream(h, buffer, &length), 0);  // nothing pending
  EXPECT_EQ(length, 0);

  const uint8_t ping[] = {'p', 'i', 'n', 'g', 0xFF};
  EXPECT_EQ(n_->SendStream(h, ping, sizeof ping), 5);
  uint8_t got[5];
  // MSG_WAITALL waits for all five bytes; the 0xFF arriving unchanged shows the stream adds no
  // framing or escaping.
  ASSERT_EQ(::recv(s.Get(), got, sizeof got, MSG_WAITALL), 5);
  EXPECT_EQ(Bytes(got, got + 5), Bytes(ping, ping + 5));

  ASSERT_TRUE(testing::WriteAll(s.Get(), Bytes{'p', 'o', 'n', 'g'}));
  std::string bytes;
  EXPECT_EQ(NextStream(*n_, h, &bytes), 4);
  EXPECT_EQ(bytes, "pong");

  // After the server side closes, the stream reports -1, yet the handle still closes once with 0;
  // a second close and the descriptor lookup then fail.
  s.Reset();
  EXPECT_EQ(NextStream(*n_, h, &bytes), -1);
  EXPECT_EQ(n_->CloseStream(h), 0);
  EXPECT_EQ(n_->CloseStream(h), -1);
  EXPECT_EQ(n_->StreamFd(h), -1);
}

TEST_F(Streams, OpenResults) {
  struct Case {
    const char* name;
    ConnectRecord record;
    bool direct;
    // A result of 1 stands for "any positive handle", which the loop then closes.
    int result;  // 1: a handle
  };
  const uint16_t port = server_.port();
  ConnectRecord ipx = Record("", 0, port);
  ipx.network_kind = ConnectRecord::kNetworkIpx;
  // Network and node match what Announce gave AG-TWO: node byte 6 is the length of "AG-TWO";
  // changing it to 0x99 matches no discovered server.
  std::memcpy(ipx.IpxNetwork(), "\x00\x00\xBE\xEF", 4);
  std::memcpy(ipx.node, "\x02\x00\x00\x00\x00\x06", 6);
  ConnectRecord unknown_ipx = ipx;
  unknown_ipx.node[5] = 0x99;
  // The discovery case has address 0 and the record's port, not the announced 7777, and expects a
  // handle; the direct cases treat the server name as host text to resolve.
  const Case cases[] = {
      {"refused", Record("", Ip("127.0.0.1"), testing::DeadPort()), false, kRetryLater},
      {"no port", Record("", Ip("127.0.0.1"), 0), false, -1},
      {"search attempt: address only", Record("AG-TWO", Ip("127.0.0.1"), port), false, 1},
      {"server name from discovery", Record("AG-TWO", 0, port), false, 1},
      {"IPX address carried over IP", ipx, false, 1},
      {"IPX address nobody has", unknown_ipx, false, -1},
      {"direct to dotted address", Record("127.0.0.1", 0, port), true, 1},
      {"direct to localhost", Record("localhost", 0, port), true, 1},
      {"direct, refused", Record("127.0.0.1", 0, testing::DeadPort()), true, kRetryLater},
      {"direct, nothing to resolve", Record("", 0, port), true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Direct cases go through OpenDirect and all others through OpenStream; each handle returned
    // is closed again before the next case.
    const int h = c.direct ? n_->OpenDirect(&c.record) : n_->OpenStream(&c.record);
    if (c.result == 1) {
      EXPECT_GT(h, 0);
      EXPECT_EQ(n_->CloseStream(h), 0);
    } else {
      EXPECT_EQ(h, c.result);
    }
  }
  // A null record is refused with -1.
  EXPECT_EQ(n_->OpenStream(nullptr), -1);
}

}  // namespace
}  // namespace orvi::norvane
