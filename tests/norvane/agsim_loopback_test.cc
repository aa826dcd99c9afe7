// The library against the real emulator over loopback: servers and their types, free and busy
// lines, login results, QEN lines with data, flow control, modem status and endings, Telnet
// and raw streams, refused and dropped connections, and the IPX calls carried over IP.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "contracts/norvane.h"
#include "norvane/norvane_client.h"
#include "platform/unique_fd.h"
#include "tests/agsim/agsim_process.h"
#include "tests/norvane/fake_servers.h"

namespace orvi::norvane {
namespace {

using Bytes = std::vector<uint8_t>;

// %RELAY% becomes the port of a listener the test holds, so the test plays the far end of a line.
const char kConfig[] = R"(
[agsim]
discovery = 0

[server dadi-one]
type = DADI
ipx = 0000DAD1:00000000000D
login = yes
user = demo pw
user = boss chief super

[line dadi-one echo]
general = PORT
login = no

[line dadi-one busy]
general = PORT
state = busy

[line dadi-one SPECIFIC-LONG-16]
general = GENERAL-LONG-16C
login = no

[line dadi-one relay]
general = RELAY
backend = relay 127.0.0.1:%RELAY%
login = no

[line dadi-one flaky]
general = FLAKY
login = no
drop_after = 8

[line dadi-one idle]
general = FLAKY
login = no
drop_after = 4
drop_with = idle

[server vori-two]
type = VORI

[line vori-two tty]
general = TTY
)";

class AgsimLoopback : public ::testing::Test {
 protected:
  // Binds a loopback listener that plays the far end of the "relay" line, writes its port into the
  // configuration, starts the emulator on it, and then creates the library aimed at the emulator's
  // discovery port.
  void SetUp() override {
    // relay_port_ receives the port that was bound, which replaces %RELAY% below.
    relay_ = testing::BindLoopback(SOCK_STREAM, &relay_port_);
    // A small receive buffer, so a far end that does not read holds little.
    const int small = 4096;
    ::setsockopt(relay_.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // The receive buffer is set before listen so the connection accepted later starts with the
    // small buffer.
    ASSERT_EQ(::listen(relay_.Get(), 4), 0);
    std::string text = kConfig;
    // Only the first %RELAY% is replaced; 7 is the length of that marker.
    text.replace(text.find("%RELAY%"), 7, std::to_string(relay_port_));
    std::string error;
    ASSERT_TRUE(agsim_.Start(text, &error)) << error;
    NorvaneConfig config;
    // The one target is the emulator's discovery port on loopback, so discovery reaches no other
    // server.
    ASSERT_EQ(ParseTargets("127.0.0.1:" + std::to_string(agsim_.DiscoveryPort()), &config.targets),
              0);
    // discovery_ms, connect_ms and reply_ms are the library's waits in milliseconds; they are kept
    // short so an unanswered call fails within seconds.
    config.discovery_ms = 300;
    config.connect_ms = 2000;
    config.reply_ms = 3000;
    n_ = CreateNorvane(config);
  }
  // The library is destroyed before the emulator stops, so its connections are gone first; the
  // emulator must then exit with status 0.
  void TearDown() override {
    n_.reset();
    const int status = agsim_.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "agsim status " << status;
  }

  // When port is 0 the record names a QEN line. A nonzero port is written as the record's port
  // text for a direct stream.
  ConnectRecord Record(const char* protocol, const std::string& specific,
                       const std::string& general = "", uint16_t port = 0) {
    ConnectRecord r = ZeroConnectRecord();
    r.network_kind = ConnectRecord::kNetworkIp;
    r.SetProtocolName(protocol);
    r.SetServerName("dadi-one");
    r.address = inet_addr("127.0.0.1");
    r.SetPortText(port != 0 ? std::to_string(port) : "599");
    if (port == 0) r.ext_port[0] = r.ext_port[1] = 0;  // QEN: the server port comes from discovery
    r.SetGeneralLine(general);
    r.SetSpecificLine(specific);
    return r;
  }

  // The default login and password are the "demo" user from the configuration.
  int OpenQen(const ConnectRecord& r, uint8_t* line, uint8_t* modem, const char* login = "demo",
              const char* password = "pw") {
    return n_->OpenQenLine(&r, login, password, line, modem);
  }

  // The next QEN receive result that is not 0, waiting on the library's descriptor.
  int NextQen(int h, uint8_t line, Bytes* bytes, uint16_t* status) {
    // The loop gives up after 100 quiet polls of up to 3 s each; a poll that times out or fails
    // returns 0.
    for (int i = 0; i < 100; ++i) {
      uint8_t buffer[kQenReceiveCapacity];
      uint16_t length = sizeof buffer;
      const int r = n_->ReceiveQen(h, line, buffer, &length, status);
      // length goes in as the buffer's size and, as used here, comes back as the count received;
      // bytes is filled only for a positive result.
      if (r > 0) bytes->assign(buffer, buffer + length);
      // Any other nonzero result, such as a modem-status change or an ending code, is returned at
      // once and leaves bytes unchanged.
      if (r != 0) return r;
      pollfd p{n_->QenFd(h), POLLIN, 0};
      if (::poll(&p, 1, 3000) <= 0) return 0;
    }
    return 0;
  }

  // Receives stream bytes until `want` have come, the stream ends (-1), or nothing comes.
  int ReadStream(int h, size_t want, Bytes* got) {
    // Bytes are appended to got, so a caller can ask for got->size() + 1 to wait for at least one
    // more byte.
    while (got->size() < want) {
      uint8_t buffer[1024];
      uint16_t length = sizeof buffer;
      const int r = n_->ReceiveStream(h, buffer, &length);
      // A negative result is returned as it is; the bytes received before it stay in got.
      if (r < 0) return r;
      got->insert(got->end(), buffer, buffer + length);
      // Whatever length came back has already been appended. On a zero result the loop waits up to
      // 3 s on the stream descriptor, and a quiet wait returns 0.
      if (r == 0) {
        pollfd p{n_->StreamFd(h), POLLIN, 0};
        if (::poll(&p, 1, 3000) <= 0) return 0;
      }
    }
    // The count returned is everything in got, which may be more than want.
    return static_cast<int>(got->size());
  }

  // The far end of the relay line, once the line connects to it.
  platform::UniqueFd AcceptRelay() {
    pollfd p{relay_.Get(), POLLIN, 0};
    // An empty descriptor means no connection came within 5 s; callers test it with ASSERT_TRUE.
    if (::poll(&p, 1, 5000) <= 0) return {};
    return platform::UniqueFd(::accept4(relay_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
  }

  platform::UniqueFd relay_;
  uint16_t relay_port_ = 0;
  agsim::testing::AgsimProcess agsim_;
  std::unique_ptr<Norvane> n_;
};

// Telnet commands out of a server's byte stream: what remains is line data.
std::string TelnetData(const Bytes& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    // 255 is the Telnet command byte (IAC); a doubled 255 stands for one data byte 255.
    if (in[i] != 255) {
      out.push_back(static_cast<char>(in[i]));
    } else if (i + 1 < in.size() && in[i + 1] == 255) {
      out.push_back(static_cast<char>(255));
      ++i;
    } else if (i + 1 < in.size() && in[i + 1] == 250) {  // SB ... IAC SE
      while (i + 1 < in.size() && !(in[i] == 255 && in[i + 1] == 240)) ++i;
      ++i;
    } else {
      // Codes 251 and above carry an option byte. For example, IAC 253 24 skips three bytes, and
      // IAC 241 skips two.
      i += (i + 1 < in.size() && in[i + 1] >= 251) ? 2 : 1;
    }
  }
  return out;
}

TEST_F(AgsimLoopback, ServersLinesAndLoginsAsTheConsoleSeesThem) {
  char names[kMaxServers][kServerNameSize];
  char types[kMaxServers][kServerTypeSize];
  // Both configured servers answer. The pairs go into a map because they may come back in either
  // order.
  ASSERT_EQ(n_->DiscoverIpServers(names, types), 2);
  std::map<std::string, std::string> found = {{names[0], types[0]}, {names[1], types[1]}};
  EXPECT_EQ(found, (std::map<std::string, std::string>{{"dadi-one", "DADI"}, {"vori-two", "VORI"}}));

  LineRecord lines[kMaxLines];
  char protocol[kProtocolTextSize];
  int login_needed = -1;
  // 6 is the number of lines configured on dadi-one, and login_needed comes back as 1 because its
  // login = yes.
  ASSERT_EQ(n_->ListIpServerLines(0, "dadi-one", lines, protocol, &login_needed), 6);
  EXPECT_STREQ(protocol, "DADI");
  EXPECT_EQ(login_needed, 1);
  std::map<std::string, bool> free_lines;
  for (int i = 0; i < 6; ++i) free_lines[lines[i].specific_line] = lines[i].Free();
  EXPECT_TRUE(free_lines.at("echo"));
  EXPECT_FALSE(free_lines.at("busy"));
  EXPECT_TRUE(free_lines.at("SPECIFIC-LONG-"));  // cut to the record's 14 characters
  // The line is checked by position, so the list is expected in the configuration's order, with
  // the general name cut to eight characters.
  EXPECT_STREQ(lines[2].general_line, "GENERAL-");

  struct Login {
    const char* user;
    const char* password;
    int result;
  };
  const Login logins[] = {
      {"demo", "pw", kLoginAccepted},
      {"eve", "pw", kInvalidUser},
      {"demo", "nope", kInvalidPassword},
      {"boss", "chief", kLoginAcceptedMarked},
  };
  for (const Login& l : logins) {
    SCOPED_TRACE(l.user);
    // Address 0 and the loopback address must give the same result for each login.
    EXPECT_EQ(n_->LoginIpServer(0, "dadi-one", l.user, l.password), l.result);
    EXPECT_EQ(n_->LoginIpServer(inet_addr("127.0.0.1"), "dadi-one", l.user, l.password),
              l.result);
  }
  EXPECT_EQ(n_->LoginIpxServer("dadi-one", "eve", "pw"), kInvalidUser);
  // A server that discovery does not know gives -1 rather than a login code.
  EXPECT_EQ(n_->LoginIpServer(0, "no-such-server", "demo", "pw"), -1);

  char name[kServerNameSize] = {};
  ASSERT_GE(n_->ResolveAddress(0x7F000001, name), 1);
  EXPECT_TRUE(std::string(name) == "dadi-one" || std::string(name) == "vori-two") << name;
}

TEST_F(AgsimLoopback, QenLineCarriesBytesAndReportsModemStatus) {
  const ConnectRecord r = Record("QEN", "echo", "PORT");
  uint8_t line = 255, modem = 0;
  const int h = OpenQen(r, &line, &modem);
  ASSERT_GT(h, 0);
  // After the open, both DTR and RTS are raised.
  EXPECT_EQ(modem & (kModemControlDtr | kModemControlRts), kModemControlDtr | kModemControlRts);

  // The data holds a zero, a 255 and CR LF; each must come back unchanged.
  const uint8_t data[] = {'a', 0, 255, 13, 10, 'z'};
  ASSERT_EQ(n_->SendQen(h, line, data, sizeof data), 6);
  Bytes back, got;
  uint16_t status = 0;
  // The echo may come back split over several receive results.
  while (back.size() < sizeof data) {
    ASSERT_GT(NextQen(h, line, &got, &status), 0);
    back.insert(back.end(), got.begin(), got.end());
  }
  EXPECT_EQ(back, Bytes(data, data + sizeof data));

  // The echo plug loops RTS to CTS: dropping RTS is reported as a CTS change.
  uint8_t control = modem;
  ASSERT_EQ(n_->QenModemControl(h, line, &control, kQenRtsOff), 0);
  EXPECT_EQ(control & kModemControlRts, 0);
  EXPECT_EQ(NextQen(h, line, &got, &status), kQenModemStatusChange);
  EXPECT_EQ(status & kQenStatusCtsChanged, kQenStatusCtsChanged);
  ASSERT_EQ(n_->QenModemControl(h, line, &control, kQenRtsOn), 0);
  EXPECT_EQ(NextQen(h, line, &got, &status), kQenModemStatusChange);

  QenLineFormat format;
  format.divisor_code = 12;  // 9600
  EXPECT_EQ(n_->SetQenLineFormat(h, line, &format), 0);
  // The purge clears anything still queued, so the next data result is the echo of the single
  // byte.
  EXPECT_EQ(n_->PurgeQen(h, line, kQenPurgeReceive), 0);
  ASSERT_EQ(n_->SendQen(h, line, data, 1), 1);  // the line still works after control calls
  ASSERT_GT(NextQen(h, line, &got, &status), 0);
  EXPECT_EQ(got, Bytes{'a'});
  EXPECT_EQ(n_->CloseQenLine(h, line), 0);

  // Closed lines are free again.
  const int again = OpenQen(r, &line, &modem);
  EXPECT_GT(again, 0);
  n_->CloseQenLine(again, line);
}

TEST_F(AgsimLoopback, QenOpenResults) {
  uint8_t line = 0, modem = 0;
  struct Case {
    const char* name;
    ConnectRecord record;
    const char* login;
    const char* password;
    int result;  // 1: a handle
  };
  ConnectRecord ipx = Record("QEN", "echo");
  ipx.network_kind = ConnectRecord::kNetworkIpx;
  // The network and node written here match dadi-one's ipx setting in the configuration.
  std::memcpy(ipx.IpxNetwork(), "\x00\x00\xDA\xD1", 4);
  std::memcpy(ipx.node, "\x00\x00\x00\x00\x00\x0D", 6);
  ConnectRecord by_name = Record("QEN", "echo");
  // With address 0, the server is found by its name.
  by_name.address = 0;
  const Case cases[] = {
      {"busy line", Record("QEN", "busy"), "demo", "pw", kRetryLater},
      {"no such line", Record("QEN", "nowhere"), "demo", "pw", 0},
      {"login refused", Record("QEN", "echo"), "demo", "nope", -1},
      {"long names through the extension", Record("QEN", "SPECIFIC-LONG-16", "GENERAL-LONG-16C"),
       "demo", "pw", 1},
      {"marked login name", Record("QEN", "echo"), "\x80" "boss", "chief", 1},
      {"server by name", by_name, "demo", "pw", 1},
      {"IPX address carried over IP", ipx, "demo", "pw", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int h = OpenQen(c.record, &line, &modem, c.login, c.password);
    // Each handle that opens is closed at once, so the following cases find the echo line free.
    if (c.result == 1) {
      ASSERT_GT(h, 0);
      EXPECT_EQ(n_->CloseQenLine(h, line), 0);
    } else {
      EXPECT_EQ(h, c.result);
    }
  }
}

TEST_F(AgsimLoopback, QenFlowOffAndOnWithoutLosingBytes) {
  const ConnectRecord r = Record("QEN", "relay", "RELAY");
  uint8_t line = 0, modem = 0;
  const int h = OpenQen(r, &line, &modem);
  ASSERT_GT(h, 0);
  platform::UniqueFd far = AcceptRelay();
  ASSERT_TRUE(far);

  // The far end does not read: the line's queue grows until the server says flow off.
  size_t sent = 0;
  bool flow_off = false;
  uint16_t status = 0;
  // The 64 MiB cap only stops the loop from running forever; reaching it without flow off fails
  // the test.
  while (!flow_off && sent < (64u << 20)) {
    uint8_t chunk[1024];
    // Each byte's value is its offset in the stream mod 251. This holds after a short send,
    // because the next chunk starts at the new total; the final check depends on it.
    for (size_t i = 0; i < sizeof chunk; ++i) chunk[i] = static_cast<uint8_t>((sent + i) % 251);
    const int k = n_->SendQen(h, line, chunk, sizeof chunk);
    ASSERT_GE(k, 0);
    sent += static_cast<size_t>(k);
    uint8_t buffer[kQenReceiveCapacity];
    uint16_t length = sizeof buffer;
    // A receive call in each round is how the flow-off result is seen; anything other than 0 or
    // flow off fails the test.
    const int e = n_->ReceiveQen(h, line, buffer, &length, &status);
    ASSERT_TRUE(e == 0 || e == kQenFlowOff) << "unexpected result " << e;
    flow_off = e == kQenFlowOff;
    // When nothing was accepted and flow is still on, the loop waits up to 1 s for the descriptor
    // before trying again.
    if (k == 0 && !flow_off) {
      pollfd p{n_->QenFd(h), POLLIN | POLLOUT, 0};
      ::poll(&p, 1, 1000);
    }
  }
  ASSERT_TRUE(flow_off) << "sent " << sent;

  // Reading at the far end drains the queue: flow on, and every byte arrives in order. Bytes
  // still on their way when flow went off may turn it off once more before the end.
  Bytes drained;
  bool flow_on = false;
  int flow_ons = 0;
  for (int rounds = 0; rounds < 100000 && (!flow_on || drained.size() < sent); ++rounds) {
    uint8_t buffer[16384];
    // MSG_DONTWAIT keeps the far end from blocking, so the library's results are read in the same
    // round.
    const ssize_t n = ::recv(far.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) drained.insert(drained.end(), buffer, buffer + n);
    uint8_t in[kQenReceiveCapacity];
    uint16_t length = sizeof in;
    const int e = n_->ReceiveQen(h, line, in, &length, &status);
    ASSERT_TRUE(e == 0 || e == kQenFlowOn || e == kQenFlowOff) << "unexpected result " << e;
    if (e == kQenFlowOn) ++flow_ons;
    // flow_on follows the latest flow event. The loop ends only when the last event was flow on
    // and every byte sent has reached the far end.
    if (e != 0) flow_on = e == kQenFlowOn;
    if (n <= 0 && e == 0) {
      pollfd p[2] = {{far.Get(), POLLIN, 0}, {n_->QenFd(h), POLLIN, 0}};
      // When neither side has anything for 3 s, the transfer has stalled and the test fails.
      ASSERT_GT(::poll(p, 2, 3000), 0) << "stalled at " << drained.size() << " of " << sent;
    }
  }
  EXPECT_TRUE(flow_on);
  EXPECT_GE(flow_ons, 1);
  ASSERT_EQ(drained.size(), sent);
  for (size_t i = 0; i < drained.size(); ++i) {
    ASSERT_EQ(drained[i], static_cast<uint8_t>(i % 251)) << "byte " << i;
  }
  n_->CloseQenLine(h, line);
}

TEST_F(AgsimLoopback, QenLineEndings) {
  uint8_t line = 0, modem = 0;
  Bytes got;
  uint16_t status = 0;
  // The array holds 16 bytes; the last two are zero.
  const uint8_t data[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd'};

  // Dropped without a word: the bytes before it, then a network failure.
  const int flaky = OpenQen(Record("QEN", "flaky"), &line, &modem);
  ASSERT_GT(flaky, 0);
  // The flaky line drops after 8 bytes, so only data[0..7] come back before the -1.
  ASSERT_EQ(n_->SendQen(flaky, line, data, sizeof data), 16);
  Bytes back;
  int r;
  while ((r = NextQen(flaky, line, &got, &status)) > 0) back.insert(back.end(), got.begin(), got.end());
  EXPECT_EQ(r, -1);
  EXPECT_EQ(back, Bytes(data, data + 8));
  n_->CloseQenLine(flaky, line);

  // Ended with a reason: the reason's code, then nothing more.
  const int idle = OpenQen(Record("QEN", "idle"), &line, &modem);
  ASSERT_GT(idle, 0);
  ASSERT_EQ(n_->SendQen(idle, line, data, sizeof data), 16);
  back.clear();
  while ((r = NextQen(idle, line, &got, &status)) > 0) back.insert(back.end(), got.begin(), got.end());
  // The idle line stops after 4 bytes with drop_with = idle. That gives kQenIdleTimeOut first, and
  // -1 on the next call.
  EXPECT_EQ(r, kQenIdleTimeOut);
  EXPECT_EQ(back, Bytes(data, data + 4));
  EXPECT_EQ(NextQen(idle, line, &got, &status), -1);
  n_->CloseQenLine(idle, line);
}

TEST_F(AgsimLoopback, TelnetStreamCarriesBytesBothWays) {
  ConnectRecord r = ZeroConnectRecord();
  r.SetProtocolName("Telnet");
  r.SetServerName("vori-two");
  // The port is the emulator's Telnet port for vori-two's tty line. The record gives no address.
  r.SetPortText(std::to_string(agsim_.Port("vori-two", "tty", "telnet")));
  const int h = n_->OpenStream(&r);  // address 0: the name is resolved through the servers
  ASSERT_GT(h, 0);
  const std::string text = "hello, line\r\n";
  ASSERT_EQ(n_->SendStream(h, reinterpret_cast<const uint8_t*>(text.data()),
                           static_cast<uint16_t>(text.size())),
            static_cast<int>(text.size()));
  Bytes got;
  // Each round waits for at least one more byte. The text is looked for after Telnet commands are
  // stripped, since they may come before or among the data, and 20 rounds bound the wait.
  for (int i = 0; i < 20 && TelnetData(got).find(text) == std::string::npos; ++i) {
    ASSERT_GT(ReadStream(h, got.size() + 1, &got), 0);
  }
  EXPECT_NE(TelnetData(got).find(text), std::string::npos);
  EXPECT_EQ(n_->CloseStream(h), 0);
}

TEST_F(AgsimLoopback, RefusedAndDroppedStreams) {
  // This is the busy line's raw port, which the emulator refuses with kRetryLater.
  const uint16_t busy = agsim_.Port("dadi-one", "busy", "raw");
  const ConnectRecord refused = Record("Raw", "busy", "", busy);
  EXPECT_EQ(n_->OpenStream(&refused), kRetryLater);

  // Direct to the server's name, which the emulator answers for.
  ConnectRecord direct = ZeroConnectRecord();
  direct.SetProtocolName("Raw");
  direct.map_kind = '2';
  direct.SetServerName("dadi-one");
  direct.SetPortText(std::to_string(agsim_.Port("dadi-one", "flaky", "raw")));
  // The stream is opened straight to the flaky line's raw port, and the server is found by name.
  const int h = n_->OpenDirect(&direct);
  ASSERT_GT(h, 0);
  const uint8_t data[20] = {'r', 'a', 'w'};
  ASSERT_EQ(n_->SendStream(h, data, sizeof data), 20);
  Bytes got;
  EXPECT_EQ(ReadStream(h, 100, &got), -1);  // dropped after 8 bytes
  EXPECT_EQ(got, Bytes(data, data + 8));
  EXPECT_EQ(n_->CloseStream(h), 0);
}

}  // namespace
}  // namespace orvi::norvane
