/*
 * Checks each Encode function against the exact bytes the driver expects: one code byte, followed
 * by the payload where the reply has one.
 */
#include "Service/pipes/replies.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvi::pipes {
namespace {

// Copies the reply's span into a vector so gtest can compare and print it.
std::vector<uint8_t> Bytes(const ReplyBytes& r) { return {r.span().begin(), r.span().end()}; }

TEST(Replies, EncodeByteForByte) {
  struct Row {
    const char* what;
    ReplyBytes reply;
    std::vector<uint8_t> bytes;
  };
  // The sent count follows its code as four bytes, lowest first: 0x01020304 gives 04 03 02 01, and
  // 128 gives 80 00 00 00.
  const Row rows[] = {
      {"connected", EncodeRepConnected(), {0x40}},
      {"open failed", EncodeRepOpenFailed(), {0x41}},
      {"closed", EncodeRepClosed(), {0x7E}},
      {"stop", EncodeRepStop(), {0x70}},
      {"modem status DSR", EncodeRepModemStatus(0x20), {0x44, 0x20}},
      {"modem status all", EncodeRepModemStatus(0xF0), {0x44, 0xF0}},
      {"sent 128", EncodeRepSent(128), {0x45, 0x80, 0x00, 0x00, 0x00}},
      {"sent little-endian", EncodeRepSent(0x01020304), {0x45, 0x04, 0x03, 0x02, 0x01}},
      {"sent max", EncodeRepSent(0xFFFFFFFFu), {0x45, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  // The row's name goes into the failure message so that a mismatch names its reply.
  for (const Row& row : rows) EXPECT_EQ(Bytes(row.reply), row.bytes) << row.what;
}

}  // namespace
}  // namespace orvi::pipes
