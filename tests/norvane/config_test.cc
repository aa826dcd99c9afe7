// Discovery targets as ORVI_NORVANE_TARGETS writes them.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "norvane/config.h"

namespace orvi::norvane {
namespace {

// Builds an Endpoint from dotted text. The address stays in network byte order as inet_pton wrote
// it, and the port stays in host order. Text that fails to parse leaves a zero address.
Endpoint At(const char* ip, uint16_t port) {
  in_addr a{};
  inet_pton(AF_INET, ip, &a);
  return Endpoint{a.s_addr, port};
}

// ParseTargets appends the good entries in order and returns how many it rejected. A bad entry is
// counted and skipped without dropping its neighbours. An entry with no port gets
// kDefaultDiscoveryPort. Empty entries between commas are neither kept nor counted.
TEST(NorvaneConfig, ParsesTargetLists) {
  struct Case {
    const char* text;
    std::vector<Endpoint> targets;
    int bad;
  };
  const Case cases[] = {
      {"127.0.0.1:4000", {At("127.0.0.1", 4000)}, 0},
      {"127.0.0.1", {At("127.0.0.1", kDefaultDiscoveryPort)}, 0},
      {"127.0.0.1:1, 127.0.0.2:65535", {At("127.0.0.1", 1), At("127.0.0.2", 65535)}, 0},
      {"", {}, 0},
      {",,", {}, 0},
      {"127.0.0.1:0", {}, 1},
      {"127.0.0.1:65536", {}, 1},
      {"127.0.0.1:", {}, 1},
      {"127.0.0.1:12x", {}, 1},
      {"example.invalid:599", {}, 1},  // names are never looked up here
      {"300.0.0.1:5", {}, 1},
      {"127.0.0.1:7,bad,127.0.0.3:9", {At("127.0.0.1", 7), At("127.0.0.3", 9)}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<Endpoint> got;
    EXPECT_EQ(ParseTargets(c.text, &got), c.bad);
    EXPECT_EQ(got, c.targets);
  }
}

// All three variables are cleared first so the defaults show whatever the test environment holds.
// With no targets set, the list falls back to loopback on kDefaultDiscoveryPort.
TEST(NorvaneConfig, EnvironmentOverridesDefaults) {
  ::unsetenv("ORVI_NORVANE_TARGETS");
  ::unsetenv("ORVI_NORVANE_DISCOVERY_MS");
  ::unsetenv("ORVI_NORVANE_SERVER_PORT");
  NorvaneConfig d = ConfigFromEnvironment();
  EXPECT_EQ(d.targets, std::vector<Endpoint>{At("127.0.0.1", kDefaultDiscoveryPort)});
  EXPECT_EQ(d.server_port, kDefaultServerPort);

  ::setenv("ORVI_NORVANE_TARGETS", "127.0.0.9:777", 1);
  ::setenv("ORVI_NORVANE_DISCOVERY_MS", "40", 1);
  ::setenv("ORVI_NORVANE_SERVER_PORT", "nonsense", 1);
  NorvaneConfig e = ConfigFromEnvironment();
  EXPECT_EQ(e.targets, std::vector<Endpoint>{At("127.0.0.9", 777)});
  EXPECT_EQ(e.discovery_ms, 40);
  // The unparsable "nonsense" leaves kDefaultServerPort in place, while the other two variables
  // still take effect.
  EXPECT_EQ(e.server_port, kDefaultServerPort);
  ::unsetenv("ORVI_NORVANE_TARGETS");
  ::unsetenv("ORVI_NORVANE_DISCOVERY_MS");
  ::unsetenv("ORVI_NORVANE_SERVER_PORT");
}

}  // namespace
}  // namespace orvi::norvane
