// A client that hangs up and connects again at once gets its line back, even when the new
// connection comes before agsim has seen the old one end; a client still on the line keeps it.
// agsim is paused between the two connections, so "before agsim has seen it" is certain rather
// than a matter of timing.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "agsim_process.h"

namespace orvi::agsim::testing {
namespace {

constexpr int IAC = 255, WILL = 251;

const char kConfig[] = R"(
[server dadi]
type = DADI

[line dadi echo]
in_use = accept

[line dadi pty]
backend = pty
in_use = accept
)";

class AgsimHandover : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(agsim_.Start(kConfig, &error, {"--verbose"})) << error;
  }
  void TearDown() override {
    int status = agsim_.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  AgsimProcess agsim_;
};

enum class Leave { kHangUp, kReset, kStays };

struct HandoverCase {
  const char* name;
  const char* kind;  // the newcomer's port; the holder is on the raw one
  Leave leave;
};

void PrintTo(const HandoverCase& c, std::ostream* os) { *os << c.name; }

class LineHandover : public AgsimHandover, public ::testing::WithParamInterface<HandoverCase> {};

TEST_P(LineHandover, NewcomerGetsTheLineOnlyWhenTheHolderHasGone) {
  const HandoverCase& c = GetParam();
  Client holder;
  ASSERT_TRUE(holder.Connect(agsim_.Port("dadi", "echo", "raw")));
  ASSERT_TRUE(holder.Send(std::string("1")));
  ASSERT_EQ(holder.Read(1), Bytes({'1'}));  // the line is taken by now

  ASSERT_TRUE(agsim_.Pause());
  if (c.leave == Leave::kReset) {
    linger reset{1, 0};
    ASSERT_EQ(setsockopt(holder.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
  }
  if (c.leave != Leave::kStays) holder.Close();
  Client newcomer;
  int err = 0;
  ASSERT_TRUE(newcomer.Connect(agsim_.Port("dadi", "echo", c.kind), &err)) << "errno " << err;
  agsim_.Resume();

  const bool telnet = std::string(c.kind) == "telnet";
  if (c.leave == Leave::kStays) {
    bool closed = false;
    EXPECT_TRUE(newcomer.ReadToEnd(&closed).empty());
    EXPECT_TRUE(closed) << "turned away at once";
    ASSERT_TRUE(holder.Send(std::string("2")));
    EXPECT_EQ(holder.Read(1), Bytes({'2'})) << "the holder keeps the line";
  } else if (telnet) {
    EXPECT_EQ(newcomer.Read(3), Bytes({IAC, WILL, 1})) << "the server's first offer";
  } else {
    ASSERT_TRUE(newcomer.Send(std::string("2")));
    EXPECT_EQ(newcomer.Read(1), Bytes({'2'}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LineHandover,
    ::testing::Values(HandoverCase{"HungUpRawToRaw", "raw", Leave::kHangUp},
                      HandoverCase{"HungUpRawToTelnet", "telnet", Leave::kHangUp},
                      HandoverCase{"ResetRawToRaw", "raw", Leave::kReset},
                      HandoverCase{"StillThereRaw", "raw", Leave::kStays},
                      HandoverCase{"StillThereTelnet", "telnet", Leave::kStays}),
    [](const ::testing::TestParamInfo<HandoverCase>& info) { return std::string(info.param.name); });

// What the old client sent just before it hung up still reaches the line, ahead of the
// newcomer's bytes; the newcomer then has the line both ways.
TEST_F(AgsimHandover, TheLeaversLastBytesGoOutBeforeTheNewcomers) {
  platform::UniqueFd slave(open(agsim_.PtyPath("dadi", "pty").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
  ASSERT_TRUE(slave);
  const uint16_t port = agsim_.Port("dadi", "pty", "raw");
  // Reads what reached the far end until `n` bytes came or 5 s passed.
  auto far_end = [&](size_t n) {
    std::string got;
    for (int i = 0; i < 500 && got.size() < n; ++i) {
      char buf[16];
      const ssize_t r = read(slave.Get(), buf, std::min(sizeof buf, n - got.size()));
      if (r > 0) got.append(buf, static_cast<size_t>(r));
      if (r <= 0) usleep(10000);
    }
    return got;
  };
  Client holder;
  ASSERT_TRUE(holder.Connect(port));
  ASSERT_TRUE(holder.Send(std::string("a")));
  ASSERT_EQ(far_end(1), "a");  // the line is taken by now

  ASSERT_TRUE(agsim_.Pause());
  ASSERT_TRUE(holder.Send(std::string("old")));
  holder.Close();
  Client newcomer;
  int err = 0;
  ASSERT_TRUE(newcomer.Connect(port, &err)) << "errno " << err;
  ASSERT_TRUE(newcomer.Send(std::string("new")));
  agsim_.Resume();

  EXPECT_EQ(far_end(6), "oldnew");
  ASSERT_EQ(write(slave.Get(), "back", 4), 4);
  EXPECT_EQ(newcomer.Read(4), Bytes({'b', 'a', 'c', 'k'}));
}

}  // namespace
}  // namespace orvi::agsim::testing
