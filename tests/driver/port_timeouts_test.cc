// A port's time limits on an injected clock: an open the service never answers, an application
// whose last bytes the service never confirms, a close the service never answers; and events
// taken in an order the daemon's loop cannot force. The port is real (pty, inotify, links,
// pipes to a service played here); only time is fake.

#include "driver/orvidriver/port.h"

#include <gtest/gtest.h>

#include "Service/connect/port_parameters.h"
#include "common/port_keys.h"
#include "tests/support/driver_run.h"

namespace orvi::driver::testing {
namespace {

class Observer : public PortObserver {
 public:
  void ModemStatusChanged(Port&, uint8_t, uint8_t) override {}
  void SessionEnded(Port&) override { ++ended; }
  void OpenSettled(Port&) override {}
  int ended = 0;
};

class PortTimeouts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.Valid());
    ASSERT_EQ(common::CreatePortKey("COM5", 0, kConnectTimeSeconds), reg::ERROR_SUCCESS);
    ASSERT_TRUE(service_.ok());
    ASSERT_EQ(inotify_.Open(), 0);
    ASSERT_EQ(links_.Prepare(), 0);
    PortContext context;
    context.run_dir = root_ / "run";
    context.clock = &clock_;
    context.inotify = &inotify_;
    context.links = &links_;
    context.observer = &observer_;
    port_ = std::make_unique<Port>("COM5", context);
    ASSERT_EQ(port_->Create(), 0);
  }

  // What the daemon's loop does, once: events first, then the port's descriptors, then time.
  void Pump(int wait_ms = 50) {
    std::vector<pollfd> fds(1 + Port::kPollSlots);
    fds[0] = pollfd{inotify_.fd(), POLLIN, 0};
    port_->FillPoll({fds.data() + 1, Port::kPollSlots});
    if (poll(fds.data(), fds.size(), wait_ms) > 0) {
      if (fds[0].revents != 0) {
        inotify_.Drain([&](int wd, uint32_t mask, const char*) {
          if (port_->Watches(wd)) port_->OnNodeEvent(wd, mask);
        });
        port_->AfterEvents();
      }
      port_->OnPoll({fds.data() + 1, Port::kPollSlots});
    }
    port_->OnTime(clock_.NowMs());
  }
  // Pumps until `done` holds; false when it never did within the safety bound.
  bool PumpUntil(const std::function<bool()>& done) {
    const int64_t end = NowMs() + 10000;
    while (!done()) {
      if (NowMs() > end) return false;
      Pump();
    }
    return true;
  }

  // The application has the port open and the service has read the open batch.
  std::unique_ptr<FakeSession> OpenSession() {
    EXPECT_TRUE(app_.Open(links_.PathOf("COM5")));
    std::unique_ptr<FakeSession> s;
    EXPECT_TRUE(PumpUntil([&] { return port_->phase() == SessionPhase::kOpening; }));
    s = service_.AcceptSet(5000);
    EXPECT_NE(s, nullptr);
    if (s) {
      EXPECT_EQ(s->Requests(DefaultOpenBatch("COM5").size()), DefaultOpenBatch("COM5"));
    }
    return s;
  }

  static constexpr uint32_t kConnectTimeSeconds = 7;
  TempRoot root_;
  FakeService service_{root_ / "run"};
  platform::FakeClock clock_;
  InotifyWatch inotify_;
  PortLinks links_{root_ / "dev"};
  Observer observer_;
  std::unique_ptr<Port> port_;
  App app_;
};

TEST_F(PortTimeouts, AnOpenWithoutAnswerIsGivenUpAfterTheConnectTimeAndTheGrace) {
  auto s = OpenSession();
  ASSERT_NE(s, nullptr);
  // Just before the limit nothing happens.
  clock_.Advance(kConnectTimeSeconds * 1000 + connect::kDefaultOpenWaitMs + kOpenGraceMs - 1);
  Pump(0);
  EXPECT_EQ(port_->phase(), SessionPhase::kOpening);
  EXPECT_TRUE(s->WaitingRequests().empty());
  clock_.Advance(1);
  Pump(0);
  EXPECT_TRUE(app_.HungUp());
  EXPECT_EQ(s->Requests(1), (Bytes{0x71}));
  // No RepClosed either: the port ends the session after its own limit.
  clock_.Advance(kCloseAnswerMs);
  Pump(0);
  EXPECT_EQ(port_->phase(), SessionPhase::kIdle);
  EXPECT_GE(observer_.ended, 1);
}

TEST_F(PortTimeouts, UnconfirmedBytesHoldTheCloseForTheClosingWaitOnly) {
  auto s = OpenSession();
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->Reply({0x40}));
  ASSERT_TRUE(PumpUntil([&] { return port_->phase() == SessionPhase::kConnected; }));
  const Bytes last = {'l', 'a', 's', 't'};
  ASSERT_TRUE(app_.Write(last));
  app_.Close();
  ASSERT_TRUE(PumpUntil([&] { return port_->phase() == SessionPhase::kDraining; }));
  EXPECT_EQ(s->AppBytes(last.size()), last);
  // Part of them confirmed: still waiting.
  ASSERT_TRUE(s->ReplySent(2));
  Pump();
  clock_.Advance(kClosingWaitMs - 1);
  Pump(0);
  EXPECT_EQ(port_->phase(), SessionPhase::kDraining);
  EXPECT_TRUE(s->WaitingRequests().empty());
  clock_.Advance(1);
  Pump(0);
  EXPECT_EQ(s->Requests(1), (Bytes{0x71}));
  EXPECT_EQ(port_->phase(), SessionPhase::kClosing);
  ASSERT_TRUE(s->AnswerClose());
  EXPECT_TRUE(PumpUntil([&] { return port_->phase() == SessionPhase::kIdle; }));
}

TEST_F(PortTimeouts, ServiceCountsAboveWhatWasWrittenDoNotEndTheWaitEarly) {
  auto s = OpenSession();
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->Reply({0x40}));
  ASSERT_TRUE(PumpUntil([&] { return port_->phase() == SessionPhase::kConnected; }));
  // A count for bytes never written is a fault of the service's; it is not credit for later.
  ASSERT_TRUE(s->ReplySent(100));
  Pump(0);
  const Bytes later = {'l', 'a', 't', 'e', 'r'};
  ASSERT_TRUE(app_.Write(later));
  app_.Close();
  ASSERT_TRUE(PumpUntil([&] { return port_->phase() == SessionPhase::kDraining; }));
  EXPECT_EQ(s->AppBytes(later.size()), later);
  Pump(0);
  EXPECT_EQ(port_->phase(), SessionPhase::kDraining);
  EXPECT_TRUE(s->WaitingRequests().empty());
  ASSERT_TRUE(s->ReplySent(5));
  ASSERT_TRUE(PumpUntil([&] { return port_->phase() == SessionPhase::kClosing; }));
  EXPECT_EQ(s->Requests(1), (Bytes{0x71}));
}

TEST_F(PortTimeouts, ANewcomersBytesGoToItsSessionWhenItsOpenComesAfterTheCloseWasTaken) {
  auto s = OpenSession();
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->Reply({0x40}));
  ASSERT_TRUE(PumpUntil([&] { return port_->phase() == SessionPhase::kConnected; }));
  ASSERT_TRUE(app_.Write({'a'}));
  ASSERT_TRUE(PumpUntil([&] { return port_->Report().bytes_to_line == 1; }));
  EXPECT_EQ(s->AppBytes(1), (Bytes{'a'}));
  ASSERT_TRUE(s->ReplySent(1));
  Pump(0);

  // The close is taken alone; the next application opens and writes before the port looks
  // at the pty for the closed one's last bytes.
  app_.Close();
  pollfd p{inotify_.fd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  inotify_.Drain([&](int wd, uint32_t mask, const char*) {
    if (port_->Watches(wd)) port_->OnNodeEvent(wd, mask);
  });
  App next;
  ASSERT_TRUE(next.Open(links_.PathOf("COM5")));
  const Bytes sent = {'n', '1'};
  ASSERT_TRUE(next.Write(sent));
  port_->AfterEvents();

  ASSERT_TRUE(PumpUntil([&] { return port_->phase() == SessionPhase::kClosing; }));
  EXPECT_EQ(s->Requests(1), (Bytes{0x71}));
  Bytes stray(16);
  EXPECT_EQ(recv(s->data_write.Get(), stray.data(), stray.size(), MSG_DONTWAIT), -1);
  ASSERT_TRUE(s->AnswerClose());
  ASSERT_TRUE(PumpUntil([&] { return port_->phase() == SessionPhase::kOpening; }));
  auto s2 = service_.AcceptSet(5000);
  ASSERT_NE(s2, nullptr);
  ASSERT_EQ(s2->Requests(DefaultOpenBatch("COM5").size()), DefaultOpenBatch("COM5"));
  ASSERT_TRUE(s2->Reply({0x40}));
  ASSERT_TRUE(PumpUntil([&] { return port_->Report().bytes_to_line == sent.size(); }));
  EXPECT_EQ(s2->AppBytes(sent.size()), sent);
}

}  // namespace
}  // namespace orvi::driver::testing
