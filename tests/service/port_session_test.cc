/*
 * Runs PortSessionThread on its own thread against real Unix socket pairs, with the test holding
 * the driver's end of each pipe, and checks what the session writes back for given request chunks.
 * SessionUnderTest builds the pairs, hands the session's ends and an InstanceLease to the thread,
 * and joins the thread on destruction after setting the stop event and closing the driver's ends.
 * FakeMappings logs every port name the session looks up, so tests can check which lookups
 * happened and in what order. The parameterized cases send one chunk on ControlWrite and read
 * ControlRead and DataRead until the session closes them; the other tests cover a stop, a driver
 * that goes away and requests that arrive in several sends.
 */
#include "Service/session/port_session.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Service/host/service_main.h"
#include "contracts/driver_channel.h"

namespace orvi::session {
namespace {

namespace ch = orvi::channel;
constexpr int kSafetyMs = 30000;  // only so that a fault fails instead of hanging

// Reports a lookup as found only for names in the set given at construction, and always fills out
// with a value-initialized record; the mutex guards the lookup log because the session thread
// appends to it while the test thread reads it.
class FakeMappings final : public MappingSource {
 public:
  explicit FakeMappings(std::set<std::string> mapped = {}) : mapped_(std::move(mapped)) {}
  bool ReadMappingRecord(std::string_view port_name, MappingRecordBytes& out) override {
    std::lock_guard lock(mutex_);
    // Every call is logged, mapped or not, so a case can assert that a refused name was never
    // looked up at all.
    looked_up_.emplace_back(port_name);
    out = MappingRecordBytes{};
    return mapped_.count(std::string(port_name)) != 0;
  }
  // Returns a copy taken under the lock, so the caller does not race with the session thread's
  // appends.
  std::vector<std::string> LookedUp() {
    std::lock_guard lock(mutex_);
    return looked_up_;
  }

 private:
  std::set<std::string> mapped_;
  std::mutex mutex_;
  std::vector<std::string> looked_up_;
};

// A session on four socket pairs; the test holds the driver's ends.
class SessionUnderTest {
 public:
  // mappings must outlive the session thread, because the lambda captures it by reference and the
  // thread is joined only in the destructor.
  explicit SessionUnderTest(MappingSource& mappings) {
    pipes::SessionPipes set;
    // Index i of the session's set and of driver_ are the two ends of one pair, so the test writes
    // requests on driver_[kControlWrite] and reads replies on driver_[kControlRead] and
    // driver_[kDataRead].
    for (size_t i = 0; i < pipes::kPipeCount; ++i) {
      int pair[2];
      EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
      set[i].Reset(pair[0]);
      driver_[i].Reset(pair[1]);
    }
    // The lease counts this set in instances_; the tests expect live to be 0 once the session has
    // ended, which shows the set was released.
    set.lease = pipes::InstanceLease(instances_);
    // The set is moved into the lambda and on into PortSessionThread, so the session owns its
    // ends; ended_ is set only after PortSessionThread returns.
    thread_ = std::thread([this, s = std::move(set), &mappings]() mutable {
      PortSessionThread(std::move(s), host::ServiceSessionEnvironment(&stop_, &mappings));
      ended_.Set();
    });
  }
  // Setting stop and closing the driver's ends together gives the session both ways to end before
  // join, which waits with no time limit.
  ~SessionUnderTest() {
    stop_.Set();
    for (auto& fd : driver_) fd.Reset();
    thread_.join();
  }

  // MSG_NOSIGNAL makes a send to a session that already closed its end return an error instead of
  // raising SIGPIPE in the test process; a short send fails the test.
  void Send(std::vector<uint8_t> bytes) {
    ASSERT_EQ(send(driver_[pipes::kControlWrite].Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Everything the session writes on a socket until it closes it.
  std::vector<uint8_t> ReadToEnd(size_t index) {
    std::vector<uint8_t> got;
    for (;;) {
      // Each wait is bounded by kSafetyMs; poll returns for readable data and for a hang-up alike,
      // and recv then tells the two apart.
      pollfd p{driver_[index].Get(), POLLIN, 0};
      if (poll(&p, 1, kSafetyMs) <= 0) {
        ADD_FAILURE() << "socket " << index << " never closed";
        return got;
      }
      uint8_t buffer[256];
      ssize_t n = recv(driver_[index].Get(), buffer, sizeof buffer, 0);
      // Zero means the session closed its end; a negative result also ends the read, returning
      // what arrived so far.
      if (n <= 0) return got;
      got.insert(got.end(), buffer, buffer + n);
    }
  }
  // False when the session thread did not finish within kSafetyMs.
  bool WaitEnded() { return ended_.Wait(kSafetyMs); }
  void Stop() { stop_.Set(); }
  // Closes every driver end at once, as a driver process that exits would.
  void DriverGoes() {
    for (auto& fd : driver_) fd.Reset();
  }
  int LiveSets() const { return instances_->live.load(); }

 private:
  platform::Event stop_, ended_;
  std::shared_ptr<pipes::InstanceCount> instances_ = std::make_shared<pipes::InstanceCount>();
  platform::UniqueFd driver_[pipes::kPipeCount];
  std::thread thread_;
};

using Bytes = std::vector<uint8_t>;

// One request chunk and what it must produce: the whole of ControlRead and DataRead up to their
// close, and the exact list of mapping lookups in order.
struct Case {
  const char* name;
  std::set<std::string> mapped;
  Bytes chunk;
  Bytes control_read;  // everything until the session closes ControlRead
  Bytes data_read;
  std::vector<std::string> looked_up;
};

// Makes gtest print the case name in failure messages instead of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SessionAnswers : public ::testing::TestWithParam<Case> {};

// ControlRead is read to its close before DataRead; each must close within kSafetyMs or ReadToEnd
// adds a failure, and the session must then end and release its pipe set.
TEST_P(SessionAnswers, ToOneChunk) {
  const Case& c = GetParam();
  FakeMappings mappings(c.mapped);
  SessionUnderTest session(mappings);
  session.Send(c.chunk);
  EXPECT_EQ(session.ReadToEnd(pipes::kControlRead), c.control_read);
  EXPECT_EQ(session.ReadToEnd(pipes::kDataRead), c.data_read);
  ASSERT_TRUE(session.WaitEnded());
  EXPECT_EQ(session.LiveSets(), 0);
  EXPECT_EQ(mappings.LookedUp(), c.looked_up);
}

// Each chunk is a whole conversation: the session answers, then closes both read sockets, sending
// 0x7E on each. An empty name or one longer than a port name is refused with no lookup, a
// well-formed unmapped name is looked up once, and requests after a failed open in the same chunk
// are still answered.
const Case kCases[] = {
    {"ClosePort", {}, {ch::kReqClosePort}, {0x7E}, {0x7E}, {}},
    {"UnmappedPort",
     {"COM5"},
     {ch::kReqOpenPort, 'C', 'O', 'M', '9', 0},
     {0x41, 0x7E},
     {0x7E},
     {"COM9"}},
    {"NameLongerThanAPortIsRefusedUnread",
     {},
     {ch::kReqOpenPort, 'C', 'O', 'M', '1', '2', '3', '4', '5', '6', '7', 0},
     {0x41, 0x7E},
     {0x7E},
     {}},
    {"EmptyNameIsRefusedUnread", {}, {ch::kReqOpenPort, 0}, {0x41, 0x7E}, {0x7E}, {}},
    {"SettingsAreNotAnswered",
     {},
     {0x02, 0x80, 0x25, 0, 0, 0x03, 8, 0, 0, 0x04, 0x74, 0x05, 0x75, 0x06, 0x07, 0x71},
     {0x7E},
     {0x7E},
     {}},
    {"EachCloseInTheChunkIsAnswered", {}, {0x71, 0x00, 0x71}, {0x7E, 0x7E}, {0x7E, 0x7E}, {}},
    {"RequestsAfterAFailedOpenInTheSameChunkStillRun",
     {},
     {ch::kReqOpenPort, 'C', 'O', 'M', '1', 0, 0x71},
     {0x41, 0x7E, 0x7E},
     {0x7E, 0x7E},
     {"COM1"}},
};

// The generator turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(Requests, SessionAnswers, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The settings request is served with no reply; after Stop the driver gets only the stop reply on
// ControlRead, and DataRead closes with nothing on it.
TEST(PortSession, StopTellsTheDriverAndCloses) {
  FakeMappings mappings;
  SessionUnderTest session(mappings);
  session.Send({0x02, 0x00, 0x4B, 0x00, 0x00});  // served before the stop: no answer
  session.Stop();
  EXPECT_EQ(session.ReadToEnd(pipes::kControlRead), Bytes{ch::kRepStop});
  EXPECT_EQ(session.ReadToEnd(pipes::kDataRead), Bytes{});
  ASSERT_TRUE(session.WaitEnded());
  EXPECT_EQ(session.LiveSets(), 0);
}

// With no request sent, closing every driver end must end the session by itself, and the session
// must still release its pipe set.
TEST(PortSession, DriverThatGoesAwayEndsTheSession) {
  FakeMappings mappings;
  SessionUnderTest session(mappings);
  session.DriverGoes();
  ASSERT_TRUE(session.WaitEnded());
  EXPECT_EQ(session.LiveSets(), 0);
}

// Requests split over three sends must be gathered as they arrive: only the open is answered, and
// its name is looked up exactly once.
TEST(PortSession, WaitsForRequestsThatComeLater) {
  FakeMappings mappings;
  SessionUnderTest session(mappings);
  session.Send({0x06});
  session.Send({0x07});
  session.Send({ch::kReqOpenPort, 'C', 'O', 'M', '2', 0});
  EXPECT_EQ(session.ReadToEnd(pipes::kControlRead), (Bytes{0x41, 0x7E}));
  EXPECT_EQ(mappings.LookedUp(), std::vector<std::string>{"COM2"});
}

}  // namespace
}  // namespace orvi::session
