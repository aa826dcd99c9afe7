/*
 * Pins the byte encoding of driver-channel requests and the parsing of their replies. Each encoder
 * writes into the caller's span and returns the byte count, or -1 when the request cannot be
 * encoded or does not fit. ParseReply reports how many bytes the first complete reply used, and 0
 * when that reply is cut short. A caller therefore keeps any unconsumed bytes and appends more
 * before parsing again, as the streaming test does.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "contracts/driver_channel.h"

namespace orvi::channel {
namespace {

// A -1 from an encoder becomes an empty vector; otherwise the result is the first n bytes written.
std::vector<uint8_t> Encoded(int n, const std::array<uint8_t, 16>& buffer) {
  if (n < 0) return {};
  return {buffer.begin(), buffer.begin() + n};
}

TEST(RequestEncoders, ByteForByte) {
  std::array<uint8_t, 16> b{};
  EXPECT_EQ(Encoded(EncodeOpenPort("COM5", b), b),
            (std::vector<uint8_t>{0x01, 'C', 'O', 'M', '5', 0x00}));
  // Nine characters give the opcode, nine bytes and the NUL, which is 11 bytes.
  EXPECT_EQ(Encoded(EncodeOpenPort("COM123456", b), b).size(), 11u);  // nine characters fit
  EXPECT_EQ(Encoded(EncodeSetBaudRate(9600, b), b),
            (std::vector<uint8_t>{0x02, 0x80, 0x25, 0x00, 0x00}));
  // 460800 is 0x070800, sent little-endian as 00 08 07 00.
  EXPECT_EQ(Encoded(EncodeSetBaudRate(460800, b), b),
            (std::vector<uint8_t>{0x02, 0x00, 0x08, 0x07, 0x00}));
  EXPECT_EQ(Encoded(EncodeSetLineFormat(7, 1, kParityEven, b), b),
            (std::vector<uint8_t>{0x03, 7, 1, 2}));
  for (uint8_t code : {kReqModemControlA, kReqModemControlB, kReqModemControlC, kReqModemControlD,
                       kReqPurgeTransmit, kReqPurgeReceive, kReqClosePort}) {
    EXPECT_EQ(Encoded(EncodeBareRequest(code, b), b), std::vector<uint8_t>{code});
  }
}

TEST(RequestEncoders, RefuseWhatCannotTravel) {
  std::array<uint8_t, 16> b{};
  EXPECT_EQ(EncodeOpenPort("", b), -1);
  EXPECT_EQ(EncodeOpenPort("COM1234567", b), -1);  // ten characters
  // A name with an embedded NUL is refused, because the terminator would cut it short.
  EXPECT_EQ(EncodeOpenPort(std::string("CO\0M5", 5), b), -1);
  // The bare encoder refuses opcodes that carry arguments, and also 0x00 and 0x40, which are not
  // requests.
  for (uint8_t code : {kReqOpenPort, kReqSetBaudRate, kReqSetLineFormat, uint8_t{0x00},
                       uint8_t{0x40}}) {
    EXPECT_EQ(EncodeBareRequest(code, b), -1) << int(code);
  }
  // Too small an output: nothing claimed written.
  std::array<uint8_t, 5> five{};
  // Each output is one byte short: "COM12" needs 7 bytes, baud rate needs 5 and line format needs
  // 4.
  EXPECT_EQ(EncodeOpenPort("COM12", five), -1);
  std::array<uint8_t, 4> four{};
  EXPECT_EQ(EncodeSetBaudRate(1, four), -1);
  std::array<uint8_t, 3> three{};
  EXPECT_EQ(EncodeSetLineFormat(8, 0, 0, three), -1);
  EXPECT_EQ(EncodeBareRequest(kReqClosePort, std::span<uint8_t>()), -1);
}

struct ReplyCase {
  const char* name;
  std::vector<uint8_t> bytes;
  size_t consumed;
  ReplyKind kind;
  uint8_t modem_status;
  uint32_t count;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ReplyParserTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyParserTest, TakesTheFirstReply) {
  const ReplyCase& c = GetParam();
  // The copy has exactly the case's bytes, so any read past the last one leaves the allocation.
  const std::vector<uint8_t> exact(c.bytes);  // ASan catches a read past the end
  const ReplyParse p = ParseReply(exact);
  EXPECT_EQ(p.consumed, c.consumed);
  // With nothing consumed, the reply fields carry no meaning and are not checked.
  if (c.consumed == 0) return;
  EXPECT_EQ(p.reply.kind, c.kind);
  EXPECT_EQ(p.reply.code, c.bytes[0]);
  EXPECT_EQ(p.reply.modem_status, c.modem_status);
  EXPECT_EQ(p.reply.count, c.count);
}

// Bytes after the first reply are left alone, so Connected consumes 1 of its 2. An unknown byte,
// including the request code 0x71, consumes 1 so that parsing can move past it.
const ReplyCase kReplyCases[] = {
    {"Empty", {}, 0, ReplyKind::kUnknown, 0, 0},
    {"Connected", {0x40, 0x7E}, 1, ReplyKind::kConnected, 0, 0},
    {"OpenFailed", {0x41}, 1, ReplyKind::kOpenFailed, 0, 0},
    {"Closed", {0x7E}, 1, ReplyKind::kClosed, 0, 0},
    {"Stop", {0x70}, 1, ReplyKind::kStop, 0, 0},
    {"ModemStatus", {0x44, 0x30, 0x40}, 2, ReplyKind::kModemStatus, 0x30, 0},
    {"ModemStatusCut", {0x44}, 0, ReplyKind::kUnknown, 0, 0},
    {"Sent", {0x45, 0x80, 0x00, 0x00, 0x00, 0x45}, 5, ReplyKind::kSent, 0, 128},
    {"SentLittleEndian", {0x45, 0x04, 0x03, 0x02, 0x01}, 5, ReplyKind::kSent, 0, 0x01020304},
    {"SentCut", {0x45, 0x80, 0x00, 0x00}, 0, ReplyKind::kUnknown, 0, 0},
    {"UnknownByteAlone", {0x00, 0x40}, 1, ReplyKind::kUnknown, 0, 0},
    {"RequestCodeIsNoReply", {0x71}, 1, ReplyKind::kUnknown, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Replies, ReplyParserTest, ::testing::ValuesIn(kReplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReplyParser, StreamOfRepliesInPieces) {
  // A stream cut at every possible point still yields the same replies, in order.
  const std::vector<uint8_t> stream = {0x44, 0x30, 0x45, 0x10, 0x00, 0x00, 0x00, 0x40, 0x7E};
  // Take cut = 3, which leaves {0x44, 0x30, 0x45} pending. ModemStatus consumes 2, and the lone
  // 0x45 yields 0, so the rest of the stream is appended. Sent then consumes 5 (count 0x10),
  // followed by 0x40 and 0x7E.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    std::vector<uint8_t> pending(stream.begin(), stream.begin() + cut);
    std::vector<ReplyKind> kinds;
    size_t fed = cut;
    for (;;) {
      ReplyParse p = ParseReply(pending);
      if (p.consumed == 0) {
        // The loop stops only once the whole stream has been fed and the remainder no longer
        // parses.
        if (fed == stream.size()) break;
        pending.insert(pending.end(), stream.begin() + fed, stream.end());
        fed = stream.size();
        continue;
      }
      kinds.push_back(p.reply.kind);
      pending.erase(pending.begin(), pending.begin() + p.consumed);
    }
    EXPECT_EQ(kinds, (std::vector<ReplyKind>{ReplyKind::kModemStatus, ReplyKind::kSent,
                                             ReplyKind::kConnected, ReplyKind::kClosed}))
        << "cut at " << cut;
    EXPECT_TRUE(pending.empty());
  }
}

}  // namespace
}  // namespace orvi::channel
