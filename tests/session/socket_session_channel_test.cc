// The session's view of its four sockets, over socket pairs whose other ends the test holds.

#include "Service/session/socket_session_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "contracts/driver_channel.h"
#include "platform/event.h"

namespace orvi::session {
namespace {

class SocketChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pipes::SessionPipes set;
    for (size_t i = 0; i < pipes::kPipeCount; ++i) {
      int pair[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
      set[i].Reset(pair[0]);
      driver_[i].Reset(pair[1]);
    }
    channel_ = std::make_unique<SocketSessionChannel>(std::move(set), stop_.Fd());
  }

  void DriverSends(size_t pipe, const std::string& bytes) {
    ASSERT_EQ(send(driver_[pipe].Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  std::string DriverReads(size_t pipe) {
    std::string got;
    char buf[65536];
    for (ssize_t n; (n = recv(driver_[pipe].Get(), buf, sizeof buf, MSG_DONTWAIT)) > 0;) got.append(buf, n);
    return got;
  }
  // Fills DataRead from the service's side until the socket takes no more.
  void FillDataRead() {
    const std::vector<uint8_t> block(4096, 'f');
    while (send(channel_->DataReadWaitFd(), block.data(), block.size(),
                MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
    }
  }

  platform::Event stop_;
  std::array<platform::UniqueFd, pipes::kPipeCount> driver_;
  std::unique_ptr<SocketSessionChannel> channel_;
};

TEST_F(SocketChannelTest, PeekShowsDataThatStaysUntilDiscarded) {
  uint8_t buf[128];
  EXPECT_EQ(channel_->PeekData(buf, sizeof buf), 0);
  DriverSends(pipes::kDataWrite, "abcdef");
  ASSERT_EQ(channel_->PeekData(buf, 4), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "abcd");
  EXPECT_EQ(channel_->DiscardData(2), 2);
  ASSERT_EQ(channel_->PeekData(buf, sizeof buf), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "cdef");
  driver_[pipes::kDataWrite].Reset();
  EXPECT_EQ(channel_->DiscardData(4), 4);
  EXPECT_EQ(channel_->PeekData(buf, sizeof buf), -1);  // the driver's end is gone
}

TEST_F(SocketChannelTest, ControlReadsChunksAndSeesTheDriverGo) {
  uint8_t buf[1024];
  EXPECT_EQ(channel_->ReadControl(buf, sizeof buf), 0);
  DriverSends(pipes::kControlWrite, std::string("\x71", 1));
  EXPECT_EQ(channel_->ReadControl(buf, sizeof buf), 1);
  driver_[pipes::kControlWrite].Reset();
  EXPECT_EQ(channel_->ReadControl(buf, sizeof buf), -1);
}

TEST_F(SocketChannelTest, DataReadTakesWhatFitsAndNeverBlocks) {
  FillDataRead();
  const uint8_t byte = 'x';
  EXPECT_EQ(channel_->WriteData({&byte, 1}), 0);
  EXPECT_FALSE(DriverReads(pipes::kDataRead).empty());
  EXPECT_EQ(channel_->WriteData({&byte, 1}), 1);
  driver_[pipes::kDataRead].Reset();
  EXPECT_EQ(channel_->WriteData({&byte, 1}), -1);
}

TEST_F(SocketChannelTest, HeldLineBytesGoOutFirstInOneWrite) {
  const std::string a(1024, 'a'), b(1024, 'b'), c(1024, 'c');
  auto span = [](const std::string& s) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  ASSERT_TRUE(channel_->HoldData(span(a)));
  ASSERT_TRUE(channel_->HoldData(span(b)));
  EXPECT_EQ(DriverReads(pipes::kDataRead), "");
  // No room for a fourth receive beyond the third: nothing of it is taken.
  ASSERT_TRUE(channel_->HoldData(span(c)));
  EXPECT_FALSE(channel_->HoldData(span(a)));
  EXPECT_EQ(channel_->WriteData(span(a)), 1024);
  EXPECT_EQ(DriverReads(pipes::kDataRead), a + b + c + a);
}

TEST_F(SocketChannelTest, HeldLineBytesPrecedeTheRepliesAfterThemAndFollowThoseBefore) {
  const std::vector<uint8_t> stop = {channel::kRepStop};  // news for the driver: not held long
  const std::string line = "line";
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(line.data()), line.size());
  // A reply before the bytes is written before they are held.
  ASSERT_TRUE(channel_->WriteControl(stop));
  ASSERT_TRUE(channel_->HoldData(bytes));
  EXPECT_EQ(DriverReads(pipes::kControlRead), "p");
  EXPECT_EQ(DriverReads(pipes::kDataRead), "");
  // A reply after them: at the pass's end the bytes go first, then the reply.
  ASSERT_TRUE(channel_->WriteControl(stop));
  channel_->EndOfPass();
  EXPECT_EQ(DriverReads(pipes::kDataRead), "line");
  EXPECT_EQ(DriverReads(pipes::kControlRead), "p");
  // Held bytes leave at the close too.
  ASSERT_TRUE(channel_->HoldData(bytes));
  channel_->Close();
  EXPECT_EQ(DriverReads(pipes::kDataRead), "line");
}

TEST_F(SocketChannelTest, FlushOfHeldBytesWaitsForRoomAndGivesUpWhenTheServiceStops) {
  const std::string line(3072, 'h');
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(line.data()), line.size());
  EXPECT_EQ(channel_->FlushData(), 1);  // none held
  FillDataRead();
  ASSERT_TRUE(channel_->HoldData(bytes));
  std::string got = DriverReads(pipes::kDataRead);  // room again
  EXPECT_EQ(channel_->FlushData(), 1);
  got += DriverReads(pipes::kDataRead);
  EXPECT_EQ(got.substr(got.size() - line.size()), line);
  FillDataRead();
  ASSERT_TRUE(channel_->HoldData(bytes));
  stop_.Set();
  EXPECT_EQ(channel_->FlushData(), 0);
  driver_[pipes::kDataRead].Reset();
  stop_.Reset();
  EXPECT_EQ(channel_->FlushData(), -1);  // the driver's end is gone
  EXPECT_EQ(channel_->FlushData(), 1);   // with what was held
}

TEST_F(SocketChannelTest, ReplyWaitingForRoomGivesUpWhenTheServiceStops) {
  const std::vector<uint8_t> reply(4096, 0x44);
  size_t written = 0;
  stop_.Set();
  // The driver reads nothing: once ControlRead is full, a reply is given up, not waited for.
  for (int i = 0; i < 1000 && channel_->WriteControl(reply); ++i) written += reply.size();
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, 1000u * reply.size());
}

TEST_F(SocketChannelTest, CloseEndsEverySocketAndTheDriverReadsWhatCameBefore) {
  const std::vector<uint8_t> closed = {0x7E};
  ASSERT_TRUE(channel_->WriteControl(closed));
  channel_->Close();
  channel_->Close();
  EXPECT_EQ(DriverReads(pipes::kControlRead), "~");
  for (size_t i = 0; i < pipes::kPipeCount; ++i) {
    char c;
    EXPECT_EQ(recv(driver_[i].Get(), &c, 1, MSG_DONTWAIT), 0) << i;  // end of stream
  }
}

}  // namespace
}  // namespace orvi::session
