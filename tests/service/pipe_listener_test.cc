/*
 * Runs RunPipeListener in this process through ListenerHarness on a temporary run directory, and
 * connects to it with DriverChannel and with raw Unix sockets. The tests check the four socket
 * files, their mode and their removal on stop. They check that each driver's four connections
 * become one SessionPipes set that carries bytes both ways, using ExpectPaired. Other tests cover
 * stale files, half sets, a second listener, failure outcomes and the instance limit. Every wait
 * is bounded by kSafetyMs.
 */
#include "Service/pipes/pipe_listener.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "driver/channel/driver_channel_client.h"
#include "tests/service/listener_harness.h"
#include "tests/support/temp_root.h"

namespace orvi::pipes {
namespace {

using driver::DriverChannel;
using orvi::testing::ListenerHarness;
using orvi::testing::TempDir;
namespace ch = orvi::channel;

constexpr int kSafetyMs = 30000;  // only so that a fault fails instead of hanging

// lstat checks the entry itself, so a socket file or a symlink counts as present without being
// followed.
bool Exists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

// One client socket for one path; a failed connect gives an empty descriptor. strncpy copies at
// most sun_path's size minus one, so the zeroed last byte stays as the terminator.
platform::UniqueFd RawConnect(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  platform::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
  return fd;
}

// MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE; the assertion
// requires the whole vector to go in one call.
void Send(int fd, std::vector<uint8_t> bytes) {
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// Reads until `want` bytes arrive, the peer closes, an error occurs, or kSafetyMs passes with
// nothing to read. It returns what came, so a short vector shows the failure. Each recv asks only
// for the bytes still missing, so nothing past `want` is consumed.
std::vector<uint8_t> Receive(int fd, size_t want) {
  std::vector<uint8_t> got;
  while (got.size() < want) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kSafetyMs) <= 0) break;
    uint8_t buffer[64];
    ssize_t n = recv(fd, buffer, std::min(sizeof buffer, want - got.size()), 0);
    if (n <= 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

// Proves that `set` and `channel` are the two ends of the same four connections.
void ExpectPaired(SessionPipes& set, DriverChannel& channel, uint8_t tag) {
  // Checks all four directions: a request from the channel comes out of control_write, data from
  // the channel comes out of data_write, a reply sent on control_read reaches ReadReply, and data
  // sent on data_read reaches ReadData. A different tag for each set shows that the sets were not
  // mixed up.
  ASSERT_EQ(channel.SendBareRequest(ch::kReqPurgeReceive), driver::kChannelOk);
  EXPECT_EQ(Receive(set.control_write.Get(), 1), std::vector<uint8_t>{ch::kReqPurgeReceive});
  const uint8_t data[] = {tag};
  ASSERT_EQ(channel.WriteData(data), 1);
  EXPECT_EQ(Receive(set.data_write.Get(), 1), std::vector<uint8_t>{tag});
  Send(set.control_read.Get(), {ch::kRepModemStatus, tag});
  ch::Reply reply;
  ASSERT_EQ(channel.ReadReply(reply, kSafetyMs), driver::kChannelOk);
  EXPECT_EQ(reply.kind, ch::ReplyKind::kModemStatus);
  EXPECT_EQ(reply.modem_status, tag);
  Send(set.data_read.Get(), {tag, tag});
  uint8_t line[8];
  EXPECT_EQ(channel.ReadData(line, kSafetyMs), 2);
  EXPECT_EQ(line[0], tag);
}

// Every socket must be exactly mode 0600; masking with 07777 removes the file-type bits. After
// Stop the files are gone, and a new channel reports that nothing is running.
TEST(PipeListener, OffersFourPrivateSocketsAndRemovesThemOnStop) {
  TempDir root;
  const std::string run = root / "run";
  ListenerHarness listener(run);
  listener.Start();
  ASSERT_TRUE(listener.WaitReady());
  for (size_t i = 0; i < kPipeCount; ++i) {
    struct stat st{};
    const std::string path = PipeSocketPath(run, i);
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISSOCK(st.st_mode)) << path;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << path;
  }
  const ListenerOutcome outcome = listener.Stop();
  EXPECT_EQ(outcome.end, ListenerEnd::kStopped);
  EXPECT_EQ(outcome.error, 0);
  for (size_t i = 0; i < kPipeCount; ++i) EXPECT_FALSE(Exists(PipeSocketPath(run, i)));
  DriverChannel late;
  EXPECT_EQ(late.Connect(run), driver::kChannelNotRunning);
}

TEST(PipeListener, EachPortGetsItsOwnSetWithTheSpecifiedModes) {
  TempDir root;
  ListenerHarness listener(root / "run");
  listener.Start();
  ASSERT_TRUE(listener.WaitReady());

  DriverChannel first, second;
  ASSERT_EQ(first.Connect(root / "run"), driver::kChannelOk);
  std::optional<SessionPipes> a = listener.NextSet();
  ASSERT_TRUE(a.has_value());
  // The next set is offered while the first is still open.
  ASSERT_EQ(second.Connect(root / "run"), driver::kChannelOk);
  std::optional<SessionPipes> b = listener.NextSet();
  ASSERT_TRUE(b.has_value());

  ExpectPaired(*b, second, 0x22);
  ExpectPaired(*a, first, 0x11);
  // While both sets are held, two instances are live; dropping set a brings the count to 1, so the
  // count follows the sets' lifetimes.
  EXPECT_EQ(listener.instances().live.load(), 2);

  // ControlRead blocks; the other three do not.
  EXPECT_EQ(fcntl(a->control_read.Get(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(a->control_write.Get(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(a->data_read.Get(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(a->data_write.Get(), F_GETFL) & O_NONBLOCK, 0);

  a.reset();
  EXPECT_EQ(listener.instances().live.load(), 1);
}

// ControlRead connects before the other three, and its set still completes once they arrive. Bytes
// then flow both ways, and the listener keeps running.
TEST(PipeListener, ControlReadThatConnectsFirstCompletesItsSetLater) {
  TempDir root;
  const std::string run = root / "run";
  ListenerHarness listener(run);
  listener.Start();
  ASSERT_TRUE(listener.WaitReady());

  platform::UniqueFd control_read = RawConnect(PipeSocketPath(run, kControlRead));
  ASSERT_TRUE(control_read);
  platform::UniqueFd control_write = RawConnect(PipeSocketPath(run, kControlWrite));
  platform::UniqueFd data_read = RawConnect(PipeSocketPath(run, kDataRead));
  platform::UniqueFd data_write = RawConnect(PipeSocketPath(run, kDataWrite));
  std::optional<SessionPipes> set = listener.NextSet();
  ASSERT_TRUE(set.has_value());
  Send(set->control_read.Get(), {ch::kRepStop});
  EXPECT_EQ(Receive(control_read.Get(), 1), std::vector<uint8_t>{ch::kRepStop});
  Send(control_write.Get(), {ch::kReqClosePort});
  EXPECT_EQ(Receive(set->control_write.Get(), 1), std::vector<uint8_t>{ch::kReqClosePort});
  EXPECT_FALSE(listener.Ended());
}

// The three connections close when their descriptors leave this scope. The next driver's set must
// still pair correctly, so the new driver's ControlRead has not been matched into the dead half
// set.
TEST(PipeListener, HalfSetOfAVanishedDriverDoesNotShiftLaterSets) {
  TempDir root;
  const std::string run = root / "run";
  ListenerHarness listener(run);
  listener.Start();
  ASSERT_TRUE(listener.WaitReady());
  {
    // A driver that died after three of its four connections.
    platform::UniqueFd cw = RawConnect(PipeSocketPath(run, kControlWrite));
    platform::UniqueFd dr = RawConnect(PipeSocketPath(run, kDataRead));
    platform::UniqueFd dw = RawConnect(PipeSocketPath(run, kDataWrite));
    ASSERT_TRUE(cw && dr && dw);
  }
  DriverChannel channel;
  ASSERT_EQ(channel.Connect(run), driver::kChannelOk);
  std::optional<SessionPipes> set = listener.NextSet();
  ASSERT_TRUE(set.has_value());
  ExpectPaired(*set, channel, 0x33);
}

// Stop joins the listener thread after it ends kStopped, yet a set completed before the stop is
// still queued and works.
TEST(PipeListener, SetCompletedJustBeforeTheStopStillGoesToASession) {
  TempDir root;
  ListenerHarness listener(root / "run");
  listener.Start();
  ASSERT_TRUE(listener.WaitReady());
  DriverChannel channel;
  ASSERT_EQ(channel.Connect(root / "run"), driver::kChannelOk);
  EXPECT_EQ(listener.Stop().end, ListenerEnd::kStopped);
  std::optional<SessionPipes> set = listener.NextSet();
  ASSERT_TRUE(set.has_value());
  ExpectPaired(*set, channel, 0x77);
}

// Each socket is bound and then closed at the end of its iteration, leaving a file that nobody
// listens on. A channel reports not running, and a new listener replaces the files and serves
// normally.
TEST(PipeListener, ReplacesSocketFilesLeftByAKilledService) {
  TempDir root;
  const std::string run = root / "run";
  ASSERT_EQ(mkdir(run.c_str(), 0755), 0);
  for (size_t i = 0; i < kPipeCount; ++i) {
    // Bound and closed: the file stays, nobody listens.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, PipeSocketPath(run, i).c_str(), sizeof addr.sun_path - 1);
    platform::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM, 0));
    ASSERT_EQ(bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  DriverChannel before;
  EXPECT_EQ(before.Connect(run), driver::kChannelNotRunning);

  ListenerHarness listener(run);
  listener.Start();
  ASSERT_TRUE(listener.WaitReady());
  DriverChannel channel;
  ASSERT_EQ(channel.Connect(run), driver::kChannelOk);
  std::optional<SessionPipes> set = listener.NextSet();
  ASSERT_TRUE(set.has_value());
  ExpectPaired(*set, channel, 0x44);
}

// A second listener on a run directory that a live one holds ends with kInUse, and its detail
// names the directory; the first keeps serving.
TEST(PipeListener, RefusesARunDirectoryThatALiveServiceHolds) {
  TempDir root;
  const std::string run = root / "run";
  ListenerHarness live(run);
  live.Start();
  ASSERT_TRUE(live.WaitReady());

  ListenerHarness second(run);
  second.Start();
  const ListenerOutcome refused = second.WaitEnded();
  EXPECT_EQ(refused.end, ListenerEnd::kInUse);
  EXPECT_NE(refused.detail.find(run), std::string::npos) << refused.detail;

  // The live one lost nothing.
  DriverChannel channel;
  ASSERT_EQ(channel.Connect(run), driver::kChannelOk);
  std::optional<SessionPipes> set = live.NextSet();
  ASSERT_TRUE(set.has_value());
  ExpectPaired(*set, channel, 0x55);
}

// A regular file where the DataRead socket goes ends the listener as kFailed, with "DataRead" in
// the detail. The file is left in place, while the ControlRead and ControlWrite sockets are
// removed.
TEST(PipeListener, OtherFileInThePlaceOfASocketEndsTheListener) {
  TempDir root;
  const std::string run = root / "run";
  ASSERT_EQ(mkdir(run.c_str(), 0755), 0);
  std::ofstream(PipeSocketPath(run, kDataRead)) << "not a socket";
  ListenerHarness listener(run);
  listener.Start();
  const ListenerOutcome outcome = listener.WaitEnded();
  EXPECT_EQ(outcome.end, ListenerEnd::kFailed);
  EXPECT_NE(outcome.detail.find("DataRead"), std::string::npos) << outcome.detail;
  EXPECT_TRUE(Exists(PipeSocketPath(run, kDataRead)));  // not ours to remove
  EXPECT_FALSE(Exists(PipeSocketPath(run, kControlRead)));
  EXPECT_FALSE(Exists(PipeSocketPath(run, kControlWrite)));
}

// When start_session returns false the listener ends as kFailed and removes its socket files.
TEST(PipeListener, SessionThatCannotStartEndsTheListener) {
  TempDir root;
  const std::string run = root / "run";
  ListenerHarness listener(run);
  listener.FailSessionStarts();
  listener.Start();
  ASSERT_TRUE(listener.WaitReady());
  DriverChannel channel;
  ASSERT_EQ(channel.Connect(run), driver::kChannelOk);
  const ListenerOutcome outcome = listener.WaitEnded();
  EXPECT_EQ(outcome.end, ListenerEnd::kFailed);
  EXPECT_FALSE(Exists(PipeSocketPath(run, kControlRead)));
}

// With the real limit: 255 sessions at once, the 256th port is refused, and a session that ends
// makes room for the next.
TEST(PipeListener, PortBeyondTheInstanceLimitIsRefusedUntilASessionEnds) {
  // Raises the soft descriptor limit to the hard one. Each held session uses four listener-side
  // descriptors and four client ones, hence 8 per instance, plus a margin of 64.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  ASSERT_GE(limit.rlim_cur, 8u * kMaxPipeInstances + 64) << "descriptor limit too low";

  TempDir root;
  const std::string run = root / "run";
  ListenerHarness listener(run);
  listener.Start();
  ASSERT_TRUE(listener.WaitReady());

  // Every set is kept in `sets` so that all kMaxPipeInstances stay live at once.
  std::vector<DriverChannel> channels(kMaxPipeInstances);
  std::vector<SessionPipes> sets;
  for (auto& channel : channels) {
    ASSERT_EQ(channel.Connect(run), driver::kChannelOk);
    std::optional<SessionPipes> set = listener.NextSet();
    ASSERT_TRUE(set.has_value());
    sets.push_back(std::move(*set));
  }
  EXPECT_EQ(listener.instances().live.load(), kMaxPipeInstances);

  DriverChannel refused;
  // The connect succeeds because the kernel queues it, but the listener closes the connection, so
  // ReadReply sees kChannelClosed and no set is queued.
  ASSERT_EQ(refused.Connect(run), driver::kChannelOk);  // queued, then closed by the listener
  ch::Reply reply;
  EXPECT_EQ(refused.ReadReply(reply, kSafetyMs), driver::kChannelClosed);
  EXPECT_EQ(listener.QueuedSets(), 0u);

  // Destroying the first set frees one instance, so the next port is accepted.
  sets.erase(sets.begin());  // one session ends
  DriverChannel next;
  ASSERT_EQ(next.Connect(run), driver::kChannelOk);
  std::optional<SessionPipes> set = listener.NextSet();
  ASSERT_TRUE(set.has_value());
  ExpectPaired(*set, next, 0x66);
  EXPECT_FALSE(listener.Ended());
}

}  // namespace
}  // namespace orvi::pipes
