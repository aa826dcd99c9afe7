// The network library against agsim: what the service and the console will see.

#include <arpa/inet.h>
#include <poll.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "agsim_process.h"
#include "contracts/connect_record.h"
#include "norvane/norvane_client.h"

namespace orvi::agsim::testing {
namespace {

const char kConfig[] = R"(
[agsim]
discovery = 0
[server alpha]
type = DADI
ipx = 0000DAD1:00000000000D
login = yes
user = demo pw
[line alpha echo]
general = PORT
login = no
[line alpha busy]
general = PORT
state = busy
[server beta]
type = VORI
address = 127.0.0.2
[line beta one]
)";

class AgsimNorvane : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(agsim_.Start(kConfig, &error)) << error;
    norvane::NorvaneConfig config;
    // ParseTargets returns 0 on success; the only target is agsim's discovery port on loopback.
    ASSERT_EQ(norvane::ParseTargets("127.0.0.1:" + std::to_string(agsim_.DiscoveryPort()), &config.targets), 0);
    config.discovery_ms = 300;
    net_ = std::make_unique<norvane::NorvaneClient>(config);
  }
  void TearDown() override {
    // The client goes first, while agsim is still running.
    net_.reset();
    int status = agsim_.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  ConnectRecord Record(const char* protocol, const std::string& server, uint16_t port,
                       const std::string& general, const std::string& specific) {
    // Fields not set here keep the values of ZeroConnectRecord; the address comes from the ports
    // file, and a port of 0 leaves the port text unset, as the QEN test uses it.
    ConnectRecord r = ZeroConnectRecord();
    r.network_kind = ConnectRecord::kNetworkIp;
    r.SetProtocolName(protocol);
    r.SetServerName(server);
    r.address = inet_addr(agsim_.ServerAddress(server).c_str());
    if (port != 0) r.SetPortText(std::to_string(port));
    r.SetGeneralLine(general);
    r.SetSpecificLine(specific);
    return r;
  }

  // Waits on the handle's descriptor, then receives; up to five seconds of nothing.
  int ReceiveQen(int handle, uint8_t line, uint8_t* buf, uint16_t* length, uint16_t* status) {
    // 50 rounds of at most 100 ms of poll make about five seconds; *length is reset each round
    // because it goes in as the capacity and comes back as the length. Any nonzero result, a data
    // count or a status code, is returned at once; 0 means nothing came.
    for (int i = 0; i < 50; ++i) {
      *length = kQenReceiveCapacity;
      int r = net_->ReceiveQen(handle, line, buf, length, status);
      if (r != 0) return r;
      pollfd p{net_->QenFd(handle), POLLIN, 0};
      poll(&p, 1, 100);
    }
    return 0;
  }

  AgsimProcess agsim_;
  std::unique_ptr<Norvane> net_;
};

TEST_F(AgsimNorvane, DiscoveryListsLoginsAndNames) {
  char names[kMaxServers][kServerNameSize] = {};
  char types[kMaxServers][kServerTypeSize] = {};
  // Both configured servers answer, in no fixed order, hence the map.
  ASSERT_EQ(net_->DiscoverIpServers(names, types), 2);
  std::map<std::string, std::string> found;
  for (int i = 0; i < 2; ++i) found[names[i]] = types[i];
  EXPECT_EQ(found, (std::map<std::string, std::string>{{"alpha", "DADI"}, {"beta", "VORI"}}));
  char ipx[kMaxServers][kServerNameSize] = {};
  // Only alpha has an ipx entry.
  ASSERT_EQ(net_->DiscoverIpxServers(ipx), 1);
  EXPECT_STREQ(ipx[0], "alpha");

  LineRecord lines[kMaxLines] = {};
  char protocol[kProtocolTextSize] = {};
  int login_needed = -1;
  // Two lines, echo and busy; login_needed is 1 because alpha has login = yes.
  ASSERT_EQ(net_->ListIpServerLines(0, "alpha", lines, protocol, &login_needed), 2);
  EXPECT_STREQ(protocol, "DADI");
  EXPECT_EQ(login_needed, 1);
  EXPECT_STREQ(lines[0].server_name, "alpha");
  EXPECT_STREQ(lines[0].general_line, "PORT");
  EXPECT_STREQ(lines[0].specific_line, "echo");
  EXPECT_EQ(lines[0].state, 0);
  // The busy line reports a nonzero state, whose exact value is not checked.
  EXPECT_NE(lines[1].state, 0);

  // alpha's user entry is demo with the password pw.
  EXPECT_EQ(net_->LoginIpServer(0, "alpha", "demo", "pw"), kLoginAccepted);
  EXPECT_EQ(net_->LoginIpServer(0, "alpha", "demo", "no"), kInvalidPassword);
  EXPECT_EQ(net_->LoginIpServer(0, "alpha", "eve", "pw"), kInvalidUser);
  EXPECT_EQ(net_->LoginIpxServer("alpha", "demo", "pw"), kLoginAccepted);

  uint32_t address = 0;
  ASSERT_EQ(net_->ResolveIpServerName("beta", &address), 0);
  EXPECT_EQ(address, inet_addr("127.0.0.2"));
  uint8_t network[4] = {}, node[6] = {};
  ASSERT_EQ(net_->ResolveIpxServerName("alpha", network, node), 0);
  // From ipx = 0000DAD1:00000000000D, the last network byte is 0xD1 and the last node byte is
  // 0x0D.
  EXPECT_EQ(network[3], 0xD1);
  EXPECT_EQ(node[5], 0x0D);
}

TEST_F(AgsimNorvane, QenLineEchoAndModemStatus) {
  ConnectRecord r = Record("QEN", "alpha", 0, "PORT", "echo");
  uint8_t line = 255, modem = 0;
  int h = net_->OpenQenLine(&r, "demo", "pw", &line, &modem);
  ASSERT_GT(h, 0);
  EXPECT_EQ(line, 0);
  // The line starts with DTR, RTS and carrier on.
  EXPECT_EQ(modem, kModemControlDtr | kModemControlRts | kModemControlCarrier);
  uint8_t busy_line = 0, busy_modem = 0;
  EXPECT_EQ(net_->OpenQenLine(&r, "demo", "pw", &busy_line, &busy_modem), kRetryLater) << "one client per line";

  // 0xFF, CR and LF must come back unchanged.
  const uint8_t data[] = {0, 1, 255, 13, 10};
  ASSERT_EQ(net_->SendQen(h, line, data, sizeof data), static_cast<int>(sizeof data));
  uint8_t buf[kQenReceiveCapacity];
  uint16_t length = 0, status = 0;
  std::vector<uint8_t> back;
  // The echo may come back in several pieces.
  while (back.size() < sizeof data) {
    int n = ReceiveQen(h, line, buf, &length, &status);
    ASSERT_GT(n, 0);
    back.insert(back.end(), buf, buf + length);
  }
  EXPECT_EQ(back, std::vector<uint8_t>(data, data + sizeof data));

  uint8_t control = modem;
  // Turning RTS off changes CTS on the echo line, and the next receive reports it as a modem
  // status change.
  net_->QenModemControl(h, line, &control, kQenRtsOff);
  EXPECT_EQ(ReceiveQen(h, line, buf, &length, &status), kQenModemStatusChange);
  EXPECT_EQ(status, kQenStatusCtsChanged);
  net_->CloseQenLine(h, line);
}

TEST_F(AgsimNorvane, StreamsAndBusyLines) {
  // The busy line's raw port refuses, which OpenStream reports as kRetryLater.
  ConnectRecord busy = Record("Raw", "alpha", agsim_.Port("alpha", "busy", "raw"), "", "");
  EXPECT_EQ(net_->OpenStream(&busy), kRetryLater);
  ConnectRecord echo = Record("Raw", "alpha", agsim_.Port("alpha", "echo", "raw"), "", "");
  int h = net_->OpenStream(&echo);
  ASSERT_GT(h, 0);
  // Sends all of `data`, then reads until as many bytes came back, waiting up to 100 ms on the
  // stream descriptor whenever ReceiveStream returns 0; a negative return fails the test and stops
  // the loop.
  auto round_trip = [&](const std::vector<uint8_t>& data) {
    EXPECT_EQ(net_->SendStream(h, data.data(), static_cast<uint16_t>(data.size())), static_cast<int>(data.size()));
    std::vector<uint8_t> back;
    for (int i = 0; i < 50 && back.size() < data.size(); ++i) {
      uint8_t buf[64];
      uint16_t length = sizeof buf;
      int n = net_->ReceiveStream(h, buf, &length);
      EXPECT_GE(n, 0);
      if (n < 0) break;
      if (n > 0) {
        back.insert(back.end(), buf, buf + n);
      } else {
        pollfd p{net_->StreamFd(h), POLLIN, 0};
        poll(&p, 1, 100);
      }
    }
    EXPECT_EQ(back, data);
  };
  round_trip({'p', 'i', 'n', 'g'});
  // agsim has the client by now: the line no longer listens.
  EXPECT_EQ(net_->OpenStream(&echo), kRetryLater) << "the line is taken";
  // 0, 0xFF and CR show that the raw stream adds no escaping and no line-end handling.
  round_trip({0, 255, 13});
  net_->CloseStream(h);
}

}  // namespace
}  // namespace orvi::agsim::testing
