// The daemon in this process on an injected clock: delays and time-outs without waiting.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <sstream>

#include <gtest/gtest.h>

#include "agsim/daemon.h"
#include "norvane/wire/discovery.h"
#include "norvane/wire/server.h"
#include "platform/clock.h"

namespace orvi::agsim {
namespace {

namespace wire = norvane::wire;

// The server delays its answers by 300 ms. Its only line sets 500 ms, so the line's own delay is
// the one that applies to it.
const char kConfig[] = R"(
[agsim]
discovery = 0
[server s]
type = DADI
delay_ms = 300
[line s slow]
delay_ms = 500
)";

// The daemon runs in the test process on a FakeClock, so delays pass only when the test advances
// the clock, and RunOnce drives the loop by hand.
class DaemonClock : public ::testing::Test {
 protected:
  void SetUp() override {
    Config config;
    ConfigError e;
    ASSERT_EQ(ParseConfig(kConfig, &config, &e), 0) << e.message;
    daemon_ = std::make_unique<Daemon>(std::move(config), DaemonOptions{}, clock_);
    std::string error;
    ASSERT_EQ(daemon_->Setup(&error), 0) << error;
    std::istringstream text(daemon_->PortsText());
    std::string line;
    while (std::getline(text, line)) {
      std::istringstream w(line);
      std::vector<std::string> f;
      for (std::string x; w >> x;) f.push_back(x);
      if (f.empty() || f[0] == "#") continue;
      // Each row of PortsText ends in an address:port field, and the port is taken from after the
      // last ':'. Line rows are keyed by their fifth field, which the tests look up as "telnet";
      // other rows are keyed by their first word.
      ports_[f[0] == "line" ? f[4] : f[0]] = static_cast<uint16_t>(std::stoi(f.back().substr(f.back().rfind(':') + 1)));
    }
  }

  platform::UniqueFd Connect(uint16_t port, int type = SOCK_STREAM) {
    platform::UniqueFd fd(socket(AF_INET, type | SOCK_CLOEXEC, 0));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    return fd;
  }

  // Runs passes of the loop that find nothing to wait for; returns what `fd` holds then.
  std::vector<uint8_t> Pump(int fd) {
    // RunOnce(0) does not block, so five passes handle whatever is ready without waiting on the
    // clock.
    for (int i = 0; i < 5; ++i) daemon_->RunOnce(0);
    std::vector<uint8_t> out(8192);
    ssize_t n = recv(fd, out.data(), out.size(), MSG_DONTWAIT);
    // When recv finds nothing (n < 0 with MSG_DONTWAIT), an empty vector is returned.
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
  }

  bool ClosedByPeer(int fd) {
    for (int i = 0; i < 5; ++i) daemon_->RunOnce(0);
    char c;
    // Only a 0 from recv counts as closed; no data yet (-1) counts as open.
    return recv(fd, &c, 1, MSG_DONTWAIT) == 0;
  }

  platform::FakeClock clock_;
  std::unique_ptr<Daemon> daemon_;
  std::map<std::string, uint16_t> ports_;
};

TEST_F(DaemonClock, LineStaysSilentForItsDelay) {
  platform::UniqueFd c = Connect(ports_["telnet"]);
  EXPECT_TRUE(Pump(c.Get()).empty());
  // At 499 ms nothing has been sent; the 15-byte opening arrives exactly when 500 ms is reached.
  clock_.Advance(499);
  EXPECT_TRUE(Pump(c.Get()).empty());
  clock_.Advance(1);
  EXPECT_EQ(Pump(c.Get()).size(), 15u) << "the opening offers";
}

TEST_F(DaemonClock, ServerRequestAnsweredAfterTheServersDelay) {
  platform::UniqueFd c = Connect(ports_["server"]);
  std::vector<uint8_t> req;
  wire::EncodeListLinesRequest(wire::ListLinesRequest{"s"}, &req);
  ASSERT_EQ(send(c.Get(), req.data(), req.size(), 0), static_cast<ssize_t>(req.size()));
  EXPECT_TRUE(Pump(c.Get()).empty());
  // The list reply comes exactly at 300 ms, and then the daemon closes the request connection.
  clock_.Advance(299);
  EXPECT_TRUE(Pump(c.Get()).empty());
  clock_.Advance(1);
  std::vector<uint8_t> reply = Pump(c.Get());
  wire::Frame f;
  ASSERT_EQ(wire::DecodeFrame(reply, &f), wire::kWireOk);
  EXPECT_EQ(f.type, wire::kListLinesReply);
  EXPECT_TRUE(ClosedByPeer(c.Get()));
}

TEST_F(DaemonClock, DiscoveryAnsweredAfterTheServersDelay) {
  platform::UniqueFd c = Connect(ports_["discovery"], SOCK_DGRAM);
  std::vector<uint8_t> req;
  wire::EncodeDiscoverRequest(wire::DiscoverRequest{5, wire::kKindIp, ""}, &req);
  ASSERT_EQ(send(c.Get(), req.data(), req.size(), 0), static_cast<ssize_t>(req.size()));
  EXPECT_TRUE(Pump(c.Get()).empty());
  // Discovery replies also wait for the server's 300 ms delay.
  clock_.Advance(300);
  std::vector<uint8_t> reply = Pump(c.Get());
  wire::Frame f;
  ASSERT_EQ(wire::DecodeDatagram(reply, &f), wire::kWireOk);
  EXPECT_EQ(f.type, wire::kDiscoverReply);
}

TEST_F(DaemonClock, SilentRequestConnectionIsClosed) {
  platform::UniqueFd c = Connect(ports_["server"]);
  EXPECT_FALSE(ClosedByPeer(c.Get()));  // accepted now: the time-out counts from here
  // The connection must stay open up to one millisecond before kRequestTimeoutMs and be closed
  // exactly at it.
  clock_.Advance(ServerSession::kRequestTimeoutMs - 1);
  EXPECT_FALSE(ClosedByPeer(c.Get()));
  clock_.Advance(1);
  EXPECT_TRUE(ClosedByPeer(c.Get()));
}

}  // namespace
}  // namespace orvi::agsim
