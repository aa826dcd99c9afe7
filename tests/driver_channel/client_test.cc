/*
 * Checks the driver's channel client against a listener run in-process. The fixture starts the
 * listener under a temporary root, connects the client to it and keeps the pipe set the listener
 * handed out for that connection. Each test then writes raw bytes into that set, or reads from it,
 * as the service side would. The tests cover connecting when nothing listens, replies split across
 * several sends, request framing and refusal, and a service that drops the set.
 */
#include "driver/channel/driver_channel_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "tests/service/listener_harness.h"
#include "tests/support/temp_root.h"

namespace orvi::driver {
namespace {

namespace ch = orvi::channel;
using orvi::testing::ListenerHarness;
using orvi::testing::TempDir;
constexpr int kSafetyMs = 30000;  // only so that a fault fails instead of hanging

// MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE; the
// assertion requires the whole vector to go out in one send.
void ServerSends(const platform::UniqueFd& fd, std::vector<uint8_t> bytes) {
  ASSERT_EQ(send(fd.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
}

TEST(DriverChannelClient, OpeningWhileTheServiceIsStoppedFailsClearly) {
  TempDir root;
  DriverChannel channel;
  // An existing directory with no listener and a missing directory both give kChannelNotRunning.
  EXPECT_EQ(channel.Connect(root.path()), kChannelNotRunning);
  EXPECT_EQ(channel.Connect(root / "no-such-dir"), kChannelNotRunning);
  EXPECT_FALSE(channel.Connected());
  EXPECT_STREQ(ChannelResultText(kChannelNotRunning), "the service is not running");
  ch::Reply reply;
  // After a failed connect, every send and read call reports kChannelNotConnected.
  EXPECT_EQ(channel.SendOpenPort("COM1"), kChannelNotConnected);
  EXPECT_EQ(channel.ReadReply(reply, 0), kChannelNotConnected);
  uint8_t byte = 0;
  EXPECT_EQ(channel.WriteData({&byte, 1}), kChannelNotConnected);
}

class WithListener : public ::testing::Test {
 protected:
  void SetUp() override {
    // The listener must be started and ready before Connect, and NextSet must come after it,
    // because it returns the set made for this connection.
    listener_.Start();
    ASSERT_TRUE(listener_.WaitReady());
    ASSERT_EQ(channel_.Connect(root_ / "run"), kChannelOk);
    std::optional<pipes::SessionPipes> set = listener_.NextSet();
    ASSERT_TRUE(set.has_value());
    set_ = std::move(*set);
  }
  TempDir root_;
  ListenerHarness listener_{root_ / "run"};
  DriverChannel channel_;
  pipes::SessionPipes set_;
};

TEST_F(WithListener, RepliesThatArriveInPiecesAreReassembled) {
  ch::Reply reply;
  // kRepSent and one count byte is not a full reply, so a zero wait gives kChannelTimeout. The
  // next send completes the count as 01 02 00 00 little-endian, which is 0x0201. Its trailing
  // kRepModemStatus still lacks its status byte.
  ServerSends(set_.control_read, {ch::kRepSent, 0x01});
  EXPECT_EQ(channel_.ReadReply(reply, 0), kChannelTimeout);
  ServerSends(set_.control_read, {0x02, 0x00, 0x00, ch::kRepModemStatus});
  ASSERT_EQ(channel_.ReadReply(reply, kSafetyMs), kChannelOk);
  EXPECT_EQ(reply.kind, ch::ReplyKind::kSent);
  EXPECT_EQ(reply.count, 0x0201u);
  EXPECT_EQ(channel_.ReadReply(reply, 0), kChannelTimeout);
  ServerSends(set_.control_read, {0xB0, ch::kRepConnected});
  ASSERT_EQ(channel_.ReadReply(reply, kSafetyMs), kChannelOk);
  EXPECT_EQ(reply.kind, ch::ReplyKind::kModemStatus);
  EXPECT_EQ(reply.modem_status, 0xB0);
  ASSERT_EQ(channel_.ReadReply(reply, kSafetyMs), kChannelOk);
  EXPECT_EQ(reply.kind, ch::ReplyKind::kConnected);
  // Resetting control_read closes the service's end, so the client reads end of stream and returns
  // kChannelClosed.
  set_.control_read.Reset();
  EXPECT_EQ(channel_.ReadReply(reply, kSafetyMs), kChannelClosed);
}

TEST_F(WithListener, RequestsGoOutWholeAndBadOnesNotAtAll) {
  // These are three requests in one chunk: open "COM5" (opcode, four characters, NUL), baud 9600
  // (0x2580 little-endian) and line format 8, 0, 0, for 15 bytes.
  const std::vector<uint8_t> chunk = {0x01, 'C', 'O', 'M', '5', 0x00, 0x02, 0x80,
                                      0x25, 0x00, 0x00, 0x03, 8,   0,    0};
  ASSERT_EQ(channel_.SendRequestBytes(chunk), kChannelOk);
  // The refused requests are a ten-character name, an opcode that needs arguments sent bare, and a
  // chunk one byte over kControlChunkSize. The expected bytes show that none of them reached the
  // pipe.
  EXPECT_EQ(channel_.SendOpenPort("COM1234567"), kChannelBadRequest);
  EXPECT_EQ(channel_.SendBareRequest(ch::kReqOpenPort), kChannelBadRequest);
  EXPECT_EQ(channel_.SendRequestBytes(std::vector<uint8_t>(ch::kControlChunkSize + 1, 0x06)),
            kChannelBadRequest);
  ASSERT_EQ(channel_.SendSetLineFormat(7, 1, 2), kChannelOk);
  ASSERT_EQ(channel_.SendClosePort(), kChannelOk);

  std::vector<uint8_t> expected = chunk;
  expected.insert(expected.end(), {0x03, 7, 1, 2, 0x71});
  std::vector<uint8_t> got(64);
  pollfd p{set_.control_write.Get(), POLLIN, 0};
  ASSERT_GT(poll(&p, 1, kSafetyMs), 0);
  got.resize(static_cast<size_t>(recv(set_.control_write.Get(), got.data(), got.size(), 0)));
  // The three writes were queued before this read, so one read takes them all.
  EXPECT_EQ(got, expected);
}

TEST_F(WithListener, ServiceThatClosesTheSetIsSeenAsClosed) {
  // Assigning an empty SessionPipes closes every descriptor of the service side.
  set_ = pipes::SessionPipes{};
  uint8_t buffer[8];
  EXPECT_EQ(channel_.ReadData(buffer, kSafetyMs), kChannelClosed);
  ch::Reply reply;
  EXPECT_EQ(channel_.ReadReply(reply, kSafetyMs), kChannelClosed);
  EXPECT_EQ(channel_.SendClosePort(), kChannelClosed);
  const uint8_t data[] = {1, 2, 3};
  EXPECT_EQ(channel_.WriteData(data), kChannelClosed);
}

}  // namespace
}  // namespace orvi::driver
