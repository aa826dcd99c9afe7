// agsim as a process: discovery, server requests and QEN lines, spoken with the network
// library's own codecs over loopback sockets.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "agsim_process.h"
#include "contracts/norvane_types.h"
#include "norvane/wire/discovery.h"
#include "norvane/wire/qen.h"
#include "norvane/wire/server.h"

namespace orvi::agsim::testing {
namespace {

namespace wire = norvane::wire;

// Alpha needs a login, has two users (root with the super flag) and four lines: echo (free), busy
// (configured busy), pty (a pty backend) and flaky (drops after 10 bytes with a supervisor event).
// Beta has its own address and one line with no settings, so its general name falls back to "one".
// Discovery port 0 lets agsim pick a port, which the discovery test reads back.
const char kConfig[] = R"(
[agsim]
discovery = 0

[server alpha]
type = DADI
ipx = 0000DAD1:00000000000D
login = yes
user = demo pw
user = root toor super

[line alpha echo]
general = PORT

[line alpha busy]
general = PORT
state = busy

[line alpha pty]
general = tty
backend = pty

[line alpha flaky]
general = flaky
drop_after = 10
drop_with = supervisor

[server beta]
type = VORI
address = 127.0.0.2

[line beta one]
)";

// Frames over a TCP connection to a server port.
class FrameClient {
 public:
  bool Connect(uint16_t port) { return client_.Connect(port); }
  bool Connect(const std::string& address, uint16_t port) { return client_.Connect(address, port); }
  bool Send(const std::vector<uint8_t>& frame) { return client_.Send(frame); }
  // The next frame; false when the connection ended or nothing came in time.
  bool Next(uint8_t* type, std::vector<uint8_t>* payload) {
    // Each frame starts with a 3-byte header: the type, then a 16-bit big-endian payload length.
    auto header = client_.Read(3);
    if (header.size() != 3) return false;
    *type = header[0];
    // For a header of {type, 0x01, 0x02} the length is (1 << 8) | 2 = 258 bytes.
    size_t length = (size_t{header[1]} << 8) | header[2];
    *payload = client_.Read(length);
    // A short read means the peer closed or the read timed out partway through the payload.
    return payload->size() == length;
  }
  // True only when the peer closed and no bytes were left unread; a pending frame makes it false.
  bool Closed() {
    bool closed = false;
    auto rest = client_.ReadToEnd(&closed);
    return closed && rest.empty();
  }
  Client& raw() { return client_; }

 private:
  Client client_;
};

// Each test gets a fresh agsim process started from kConfig. Teardown requires a normal exit with
// status 0, so a crash or error exit fails the test even if every check passed.
class AgsimServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(agsim_.Start(kConfig, &error)) << error;
  }
  void TearDown() override {
    int status = agsim_.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  // Status is preset to 255, which no test expects, so a failed connect or an unexpected first
  // frame shows up as a status mismatch. The connection stays open in `c` for the frames the
  // caller sends next.
  wire::QenOpenReply Open(FrameClient& c, const std::string& general, const std::string& specific,
                          const std::string& user = "demo", const std::string& password = "pw") {
    wire::QenOpenReply reply;
    reply.status = 255;
    // Uses the one-argument Connect, with no server address, unlike List.
    if (!c.Connect(agsim_.ServerPort("alpha"))) return reply;
    std::vector<uint8_t> f;
    wire::EncodeQenOpenRequest(wire::QenOpenRequest{"alpha", general, specific, user, password}, &f);
    c.Send(f);
    uint8_t type = 0;
    std::vector<uint8_t> payload;
    if (!c.Next(&type, &payload) || type != wire::kQenOpenReply) return reply;
    EXPECT_EQ(wire::DecodeQenOpenReply(payload, &reply), wire::kWireOk);
    return reply;
  }

  // Opens a new connection for every call and asserts that the server closes it after the single
  // reply.
  wire::ListLinesReply List(const std::string& server) {
    FrameClient c;
    wire::ListLinesReply reply;
    EXPECT_TRUE(c.Connect(agsim_.ServerAddress(server), agsim_.ServerPort(server)));
    std::vector<uint8_t> f;
    wire::EncodeListLinesRequest(wire::ListLinesRequest{server}, &f);
    c.Send(f);
    uint8_t type = 0;
    std::vector<uint8_t> payload;
    EXPECT_TRUE(c.Next(&type, &payload));
    EXPECT_EQ(type, wire::kListLinesReply);
    EXPECT_EQ(wire::DecodeListLinesReply(payload, &reply), wire::kWireOk);
    EXPECT_TRUE(c.Closed()) << "one request per connection";
    return reply;
  }

  // Returns 255 when no listed line has that specific name.
  uint8_t StateOf(const std::string& server, const std::string& specific) {
    for (const auto& l : List(server).lines) {
      if (l.specific == specific) return l.state;
    }
    return 255;
  }

  AgsimProcess agsim_;
};

// Builds a QEN data frame; the payload carries the line number first, then the bytes.
std::vector<uint8_t> DataFrame(uint8_t line, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> f;
  EXPECT_EQ(wire::EncodeQenData(line, bytes, &f), wire::kWireOk);
  return f;
}

TEST_F(AgsimServer, DiscoveryAndNameResolution) {
  // Sends each request to the discovery port on 127.0.0.1.
  platform::UniqueFd udp(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(agsim_.DiscoveryPort());
  ASSERT_NE(agsim_.DiscoveryPort(), 0);
  struct Row {
    uint8_t kinds;
    std::string name;
    std::vector<std::string> expected;
  };
  // The id is incremented before each request (101, 102, 103), and every reply must carry the id
  // of the current request.
  uint32_t id = 100;
  // Kind IP with no name finds both servers. Kind IPX finds only alpha, the only server with an
  // ipx setting. The name "beta" narrows the search to beta.
  for (const Row& row : {Row{wire::kKindIp, "", {"alpha", "beta"}}, Row{wire::kKindIpx, "", {"alpha"}},
                         Row{wire::kKindIp, "beta", {"beta"}}}) {
    std::vector<uint8_t> req;
    ASSERT_EQ(wire::EncodeDiscoverRequest(wire::DiscoverRequest{++id, row.kinds, row.name}, &req), wire::kWireOk);
    ASSERT_EQ(sendto(udp.Get(), req.data(), req.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(req.size()));
    std::vector<std::string> names;
    // Reads replies until the expected count has arrived; a 5 s poll with no datagram stops early,
    // and the comparison below then fails.
    while (names.size() < row.expected.size()) {
      pollfd p{udp.Get(), POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      uint8_t buf[5000];
      ssize_t n = recv(udp.Get(), buf, sizeof buf, 0);
      wire::Frame f;
      wire::DiscoverReply r;
      ASSERT_EQ(wire::DecodeDatagram(std::span<const uint8_t>(buf, static_cast<size_t>(n)), &f), wire::kWireOk);
      ASSERT_EQ(wire::DecodeDiscoverReply(f.payload, &r), wire::kWireOk);
      EXPECT_EQ(r.request_id, id);
      const std::array<uint8_t, 4> ip = r.name == "beta" ? std::array<uint8_t, 4>{127, 0, 0, 2}
                                                         : std::array<uint8_t, 4>{127, 0, 0, 1};
      EXPECT_EQ(r.ip, ip);
      EXPECT_EQ(r.tcp_port, agsim_.ServerPort(r.name));
      EXPECT_EQ(r.type, r.name == "beta" ? "VORI" : "DADI");
      names.push_back(r.name);
    }
    // Replies may come in any order, so names are sorted before comparing with the sorted
    // expectation.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, row.expected);
  }
}

TEST_F(AgsimServer, LineListFollowsTheLinesState) {
  wire::ListLinesReply r = List("alpha");
  EXPECT_EQ(r.status, wire::kServerOk);
  EXPECT_EQ(r.type, "DADI");
  EXPECT_EQ(r.login_needed, 1);
  // Only the first two of alpha's four lines are checked field by field. The third number in each
  // row is the state: 0 for echo and 1 for the configured-busy line.
  ASSERT_EQ(r.lines.size(), 4u);
  EXPECT_EQ(r.lines[0], (wire::WireLine{"PORT", "echo", 0}));
  EXPECT_EQ(r.lines[1], (wire::WireLine{"PORT", "busy", 1}));
  // Beta's line sets no general name, so it is listed as "one" under both names.
  EXPECT_EQ(List("beta").lines, (std::vector<wire::WireLine>{{"one", "one", 0}}));
  // A client on the echo line's raw port makes it busy for everyone.
  Client c;
  ASSERT_TRUE(c.Connect(agsim_.Port("alpha", "echo", "raw")));
  ASSERT_TRUE(c.Send(std::string("x")));
  // The echoed byte shows agsim has attached this raw client before the list is queried.
  ASSERT_EQ(c.Read(1).size(), 1u);
  EXPECT_EQ(StateOf("alpha", "echo"), 1);
  FrameClient q;
  // A QEN open of the same line is refused while the raw client holds it.
  EXPECT_EQ(Open(q, "PORT", "echo").status, wire::kQenLineBusy);
  c.Close();
  Client again;
  // After the raw client closes, the port accepts again once the line is released.
  ASSERT_TRUE(ConnectWhenFree(again, agsim_.Port("alpha", "echo", "raw")));
}

TEST_F(AgsimServer, ServerLoginResults) {
  struct Row {
    std::string server, user, password;
    uint8_t result;
  };
  // Each row gives the exact result code expected for one login. Alpha checks the user list and
  // password; beta has no login setting and gives the same code as demo/pw for any user.
  for (const Row& row : {Row{"alpha", "demo", "pw", 16}, Row{"alpha", "root", "toor", 17},
                         Row{"alpha", "eve", "pw", 14}, Row{"alpha", "demo", "x", 15},
                         Row{"beta", "anyone", "", 16}}) {
    FrameClient c;
    ASSERT_TRUE(c.Connect(agsim_.ServerAddress(row.server), agsim_.ServerPort(row.server)));
    std::vector<uint8_t> f;
    wire::EncodeLoginRequest(wire::LoginRequest{row.server, row.user, row.password}, &f);
    ASSERT_TRUE(c.Send(f));
    uint8_t type = 0;
    std::vector<uint8_t> payload;
    ASSERT_TRUE(c.Next(&type, &payload));
    wire::LoginReply r;
    ASSERT_EQ(wire::DecodeLoginReply(payload, &r), wire::kWireOk);
    EXPECT_EQ(r.result, row.result) << row.server << " " << row.user;
  }
}

TEST_F(AgsimServer, QenOpenRefusals) {
  struct Row {
    std::string general, specific, user, password;
    uint8_t status;
  };
  for (const Row& row : {Row{"PORT", "busy", "demo", "pw", wire::kQenLineBusy},
                         Row{"PORT", "nothere", "demo", "pw", wire::kQenNoSuchLine},
                         Row{"PORT", "echo", "demo", "wrong", wire::kQenLoginRefused}}) {
    FrameClient c;
    EXPECT_EQ(Open(c, row.general, row.specific, row.user, row.password).status, row.status) << row.specific;
    // After every refusal the server closes the connection without sending anything else.
    EXPECT_TRUE(c.Closed()) << row.specific;
  }
}

TEST_F(AgsimServer, QenEchoLineDataModemEventsAndClose) {
  FrameClient c;
  // The general name PORT with an empty specific name opens alpha's echo line. The state check
  // below confirms echo became busy.
  wire::QenOpenReply open = Open(c, "PORT", "", "\x80root", "toor");
  ASSERT_EQ(open.status, wire::kQenOpened);
  EXPECT_EQ(open.line_number, 0);
  // A freshly opened echo line reports DTR, RTS and carrier all set.
  EXPECT_EQ(open.modem_control, kModemControlDtr | kModemControlRts | kModemControlCarrier);
  const uint8_t line = open.line_number;
  EXPECT_EQ(StateOf("alpha", "echo"), 1);

  std::vector<uint8_t> all;
  // 3000 bytes of i mod 256, sent in three data frames of 1000 bytes each.
  for (int i = 0; i < 3000; ++i) all.push_back(static_cast<uint8_t>(i));
  for (size_t at = 0; at < all.size(); at += 1000) {
    ASSERT_TRUE(c.Send(DataFrame(line, {all.begin() + at, all.begin() + std::min(at + 1000, all.size())})));
  }
  std::vector<uint8_t> back;
  // The echo may come back split into frames of any size, so bytes are gathered until all 3000
  // have arrived and then compared in order.
  while (back.size() < all.size()) {
    uint8_t type = 0;
    std::vector<uint8_t> payload;
    ASSERT_TRUE(c.Next(&type, &payload));
    ASSERT_EQ(type, wire::kQenData);
    wire::QenDataMsg m;
    ASSERT_EQ(wire::DecodeQenData(payload, &m), wire::kWireOk);
    EXPECT_EQ(m.line, line);
    back.insert(back.end(), m.bytes.begin(), m.bytes.end());
  }
  EXPECT_EQ(back, all);

  struct Row {
    uint8_t function;
    uint16_t status;
  };
  // Each modem-control function must produce one modem-status event. RTS changes are reported as
  // CTS changed, and DTR changes as DCD changed; each signal is turned off and then back on.
  for (Row row : {Row{kQenRtsOff, kQenStatusCtsChanged}, Row{kQenDtrOff, kQenStatusDcdChanged},
                  Row{kQenDtrOn, kQenStatusDcdChanged}, Row{kQenRtsOn, kQenStatusCtsChanged}}) {
    std::vector<uint8_t> f;
    wire::EncodeQenModemControl(wire::QenModemControlMsg{line, row.function, 0}, &f);
    ASSERT_TRUE(c.Send(f));
    uint8_t type = 0;
    std::vector<uint8_t> payload;
    ASSERT_TRUE(c.Next(&type, &payload));
    ASSERT_EQ(type, wire::kQenEvent);
    wire::QenEventMsg e;
    ASSERT_EQ(wire::DecodeQenEvent(payload, &e), wire::kWireOk);
    EXPECT_EQ(e.event, wire::kQenEventModemStatus) << int(row.function);
    EXPECT_EQ(e.status, row.status) << int(row.function);
  }

  std::vector<uint8_t> f;
  wire::EncodeQenClose(wire::QenCloseMsg{line}, &f);
  ASSERT_TRUE(c.Send(f));
  // The close message ends the session, and the server then closes the TCP connection.
  EXPECT_TRUE(c.Closed());
  // Freed: open again.
  for (int i = 0; i < 100 && StateOf("alpha", "echo") != 0; ++i) usleep(10000);
  FrameClient again;
  EXPECT_EQ(Open(again, "PORT", "echo").status, wire::kQenOpened);
}

TEST_F(AgsimServer, QenFlowOffWhileTheLineCannotTakeMoreThenOn) {
  FrameClient c;
  wire::QenOpenReply opened = Open(c, "tty", "pty");
  ASSERT_EQ(opened.status, wire::kQenOpened);
  // Nobody reads the pty: its buffer fills, then agsim's, and it says flow off.
  const size_t total = 160 * 1024;
  // 160 frames of 1024 bytes, following a pattern of i mod 251 so any reordering or loss shows up
  // in the comparison.
  std::vector<uint8_t> sent;
  for (size_t i = 0; i < total; ++i) sent.push_back(static_cast<uint8_t>(i % 251));
  for (size_t at = 0; at < total; at += 1024) {
    ASSERT_TRUE(c.Send(DataFrame(opened.line_number, {sent.begin() + at, sent.begin() + at + 1024})));
  }
  auto next_event = [&](uint8_t* event) {
    uint8_t type = 0;
    std::vector<uint8_t> payload;
    if (!c.Next(&type, &payload) || type != wire::kQenEvent) return false;
    wire::QenEventMsg e;
    if (wire::DecodeQenEvent(payload, &e) != wire::kWireOk) return false;
    *event = e.event;
    return true;
  };
  uint8_t event = 0;
  // The first frame back must be the flow-off event; the test reads nothing from the slave before
  // this point.
  ASSERT_TRUE(next_event(&event));
  EXPECT_EQ(event, wire::kQenEventFlowOff);
  // The test reads the slave: everything arrives in order, and flow comes back on.
  platform::UniqueFd slave(::open(agsim_.PtyPath("alpha", "pty").c_str(), O_RDWR | O_NOCTTY));
  ASSERT_TRUE(slave);
  std::vector<uint8_t> got;
  while (got.size() < total) {
    uint8_t buf[8192];
    ssize_t n = read(slave.Get(), buf, sizeof buf);
    ASSERT_GT(n, 0);
    got.insert(got.end(), buf, buf + n);
  }
  EXPECT_TRUE(got == sent);
  // After the slave drains everything, agsim must report flow on.
  ASSERT_TRUE(next_event(&event));
  EXPECT_EQ(event, wire::kQenEventFlowOn);
}

TEST_F(AgsimServer, QenLineFormatReachesThePty) {
  // The slave is opened before the QEN open, so the test can check its termios after the format
  // change.
  platform::UniqueFd slave(open(agsim_.PtyPath("alpha", "pty").c_str(), O_RDWR | O_NOCTTY));
  ASSERT_TRUE(slave);
  FrameClient c;
  // Only the specific name "pty" is given, with an empty general name.
  wire::QenOpenReply open = Open(c, "", "pty");
  ASSERT_EQ(open.status, wire::kQenOpened);
  wire::QenLineFormatMsg m;
  m.line = open.line_number;
  m.format.divisor_code = 6;  // 19200
  m.format.format = 0x07;     // 8 data bits, two stop bits
  std::vector<uint8_t> f;
  ASSERT_EQ(wire::EncodeQenLineFormat(m, &f), wire::kWireOk);
  ASSERT_TRUE(c.Send(f));
  // Frames are taken in order: once this byte is at the slave, the format was applied.
  ASSERT_TRUE(c.Send(DataFrame(open.line_number, {'!'})));
  char ch = 0;
  ASSERT_EQ(read(slave.Get(), &ch, 1), 1);
  termios t{};
  ASSERT_EQ(tcgetattr(slave.Get(), &t), 0);
  // Divisor code 6 must show up as output speed B19200, and the two-stop-bit format must set
  // CSTOPB.
  EXPECT_EQ(cfgetospeed(&t), B19200);
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
}

TEST_F(AgsimServer, QenDropAfterNBytesWithTheConfiguredEvent) {
  FrameClient c;
  wire::QenOpenReply open = Open(c, "flaky", "");
  ASSERT_EQ(open.status, wire::kQenOpened);
  // 100 bytes are sent, but the flaky line drops after 10, so only those come back as data.
  ASSERT_TRUE(c.Send(DataFrame(open.line_number, std::vector<uint8_t>(100, 'z'))));
  size_t data = 0;
  uint8_t type = 0;
  std::vector<uint8_t> payload;
  while (c.Next(&type, &payload) && type == wire::kQenData) data += payload.size() - 1;
  EXPECT_EQ(data, 10u);
  // The loop stops at the first frame that is not data, which must be the configured
  // supervisor-disconnect event.
  ASSERT_EQ(type, wire::kQenEvent);
  wire::QenEventMsg e;
  ASSERT_EQ(wire::DecodeQenEvent(payload, &e), wire::kWireOk);
  EXPECT_EQ(e.event, wire::kQenEventSupervisorDisconnect);
  EXPECT_TRUE(c.Closed());
}

TEST_F(AgsimServer, HostileFramesEndTheLineWithBadPacket) {
  struct Row {
    const char* name;
    std::vector<uint8_t> frame;
  };
  std::vector<uint8_t> other_line;
  wire::EncodeQenData(9, std::vector<uint8_t>{'a'}, &other_line);
  // Raw frames are built as type, length high byte, length low byte, payload. EmptyData has a
  // 1-byte payload holding only the line number. Oversized claims 65535 bytes and sends none.
  // BadModemFunction uses function 99.
  for (const Row& row : {Row{"UnknownType", {0x99, 0, 1, 0}}, Row{"OtherLine", other_line},
                         Row{"EmptyData", {wire::kQenData, 0, 1, 0}},
                         Row{"Oversized", {wire::kQenData, 0xFF, 0xFF}},
                         Row{"BadModemFunction", {wire::kQenModemControlMsg, 0, 3, 0, 99, 0}}}) {
    FrameClient c;
    wire::QenOpenReply open = Open(c, "PORT", "echo");
    ASSERT_EQ(open.status, wire::kQenOpened) << row.name;
    ASSERT_TRUE(c.Send(row.frame));
    uint8_t type = 0;
    std::vector<uint8_t> payload;
    ASSERT_TRUE(c.Next(&type, &payload)) << row.name;
    ASSERT_EQ(type, wire::kQenEvent) << row.name;
    wire::QenEventMsg e;
    ASSERT_EQ(wire::DecodeQenEvent(payload, &e), wire::kWireOk);
    EXPECT_EQ(e.event, wire::kQenEventBadPacket) << row.name;
    // Every rejected frame gets a bad-packet event, and then the connection is closed.
    EXPECT_TRUE(c.Closed()) << row.name;
    // Each row reopens echo, so this waits up to 1 s for the previous session's release.
    for (int i = 0; i < 100 && StateOf("alpha", "echo") != 0; ++i) usleep(10000);
  }
  // A request that is no request is closed without an answer; the server goes on.
  FrameClient junk;
  ASSERT_TRUE(junk.Connect(agsim_.ServerPort("alpha")));
  // A frame of type 0x42 with an empty payload, sent on a plain request connection.
  ASSERT_TRUE(junk.Send(std::vector<uint8_t>{0x42, 0, 0}));
  EXPECT_TRUE(junk.Closed());
  // The server still answers a normal request afterwards.
  EXPECT_EQ(List("alpha").lines.size(), 4u);
}

TEST_F(AgsimServer, ReloadTakesTheNewLineState) {
  std::string text = kConfig;
  // 33 is the length of the header plus the general line being replaced: 17 + 1 + 14 + 1
  // characters.
  text.replace(text.find("[line alpha echo]\ngeneral = PORT\n"), 33, "[line alpha echo]\ngeneral = PORT\nstate = busy\n");
  {
    std::ofstream f(agsim_.config_path());
    f << text;
  }
  // SIGUSR1 makes agsim reload the rewritten config file.
  agsim_.Signal(SIGUSR1);
  bool busy = false;
  // Polls for up to 200 × 10 ms until the reloaded state shows echo as busy.
  for (int i = 0; i < 200 && !busy; ++i) {
    busy = StateOf("alpha", "echo") == 1;
    if (!busy) usleep(10000);
  }
  EXPECT_TRUE(busy);
  Client c;
  int err = 0;
  // Once echo is configured busy, its raw port refuses connections outright rather than accepting
  // and then turning the client away.
  EXPECT_FALSE(c.Connect(agsim_.Port("alpha", "echo", "raw"), &err));
  EXPECT_EQ(err, ECONNREFUSED);
}

}  // namespace
}  // namespace orvi::agsim::testing
