/*
 * Drives ParseChunk with byte chunks and checks what it reports through Recorder, which turns each
 * handler call into one line of text. Each kCases row gives a chunk, the call lines expected in
 * order, and the count ParseChunk must return. A parameterized test runs every row on a copy sized
 * exactly to the chunk. The last test fills a 1024-byte chunk to check the count and the calls
 * when the final request is cut off by the chunk's end.
 */
#include "Service/pipes/chunk_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvi::pipes {
namespace {

// Writes every call down as text, so a case is a row: bytes in, calls out.
class Recorder final : public RequestHandler {
 public:
  // One entry per callback, in call order; each row's expected list is compared against this whole
  // vector.
  std::vector<std::string> calls;

  void OnOpenPort(std::string_view name) override { calls.push_back("open " + std::string(name)); }
  void OnSetBaudRate(uint32_t rate) override { calls.push_back("rate " + std::to_string(rate)); }
  void OnSetLineFormat(uint8_t d, uint8_t s, uint8_t p) override {
    // The three operands are printed as decimal numbers, so the row text "format 8 0 0" means d=8,
    // s=0, p=0.
    calls.push_back("format " + std::to_string(d) + " " + std::to_string(s) + " " +
                    std::to_string(p));
  }
  void OnModemControl(uint8_t code) override { calls.push_back("modem " + std::to_string(code)); }
  void OnPurgeTransmit() override { calls.push_back("purge tx"); }
  void OnPurgeReceive() override { calls.push_back("purge rx"); }
  void OnClosePort() override { calls.push_back("close"); }
  // Records the request code whose operands ran past the chunk end; for example, "cut 2" comes
  // from a rate code with fewer than four bytes after it.
  void OnCutRequest(uint8_t code) override { calls.push_back("cut " + std::to_string(code)); }
};

struct Case {
  const char* name;
  std::vector<uint8_t> chunk;
  std::vector<std::string> calls;
  // The return ParseChunk must give. The rows show it counts only whole requests:
  // "RateCutByChunkEnd" makes two calls but expects 1, because the cut report is not counted.
  size_t handled;
};

// gtest calls this to show a failing parameter; printing only the name keeps the byte vector out
// of the message.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ChunkParserTest : public ::testing::TestWithParam<Case> {};

TEST_P(ChunkParserTest, CallsOneHandlerPerRequestInOrder) {
  const Case& c = GetParam();
  // The chunk sits in a buffer of exactly its size: ASan reports any read past it.
  std::vector<uint8_t> exact(c.chunk);
  Recorder r;
  const size_t handled = ParseChunk(std::span<const uint8_t>(exact.data(), exact.size()), r);
  EXPECT_EQ(r.calls, c.calls);
  EXPECT_EQ(handled, c.handled);
}

// Worked row: in "OpenThenRateThenFormat" the name runs up to its 0x00, then 0x80 0x25 0x00 0x00
// read little-endian give 0x2580 = 9600, then 8 0 0 are the format operands.
// "NameBytesAreNotRequests" and "OperandBytesAreNotRequests" show that a request code inside a
// name or an operand is taken as data, not as a new request.
const Case kCases[] = {
    {"Empty", {}, {}, 0},
    {"TwoRequestsInOneChunk", {0x06, 0x71}, {"purge tx", "close"}, 2},
    {"OpenThenRateThenFormat",
     {0x01, 'C', 'O', 'M', '5', 0x00, 0x02, 0x80, 0x25, 0x00, 0x00, 0x03, 8, 0, 0},
     {"open COM5", "rate 9600", "format 8 0 0"},
     3},
    {"RateIsLittleEndian", {0x02, 0x00, 0xC2, 0x01, 0x00}, {"rate 115200"}, 1},
    {"RateCutByChunkEnd", {0x07, 0x02, 0x80, 0x25, 0x00}, {"purge rx", "cut 2"}, 1},
    {"RateCodeLastByte", {0x02}, {"cut 2"}, 0},
    {"FormatCutByChunkEnd", {0x03, 7, 1}, {"cut 3"}, 0},
    {"ZeroAndUnknownBytesBetweenRequests",
     {0x00, 0x00, 0x04, 0xFF, 0x00, 0x42, 0x74, 0x00, 0x05, 0x99, 0x75},
     {"modem 4", "modem 116", "modem 5", "modem 117"},
     4},
    {"OnlyUnknownBytes", {0x00, 0x08, 0x40, 0x7E, 0xFF}, {}, 0},
    {"NameRunsToChunkEnd", {0x01, 'C', 'O', 'M', '1', '2'}, {"open COM12"}, 1},
    {"EmptyName", {0x01, 0x00, 0x71}, {"open ", "close"}, 2},
    {"OpenAtChunkEnd", {0x01}, {"open "}, 1},
    {"NameBytesAreNotRequests", {0x01, 'q', 0x02, 0x00, 0x71}, {"open q\x02", "close"}, 2},
    {"TwoClosesBothHandled", {0x71, 0x71}, {"close", "close"}, 2},
    {"OperandBytesAreNotRequests", {0x03, 0x71, 0x01, 0x02, 0x06}, {"format 113 1 2", "purge tx"}, 2},
};

// The generator uses each row's name as the test name, so names must be unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(Chunks, ChunkParserTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChunkParser, FullChunkOfRatesStopsAtTheCutOne) {
  // 1024 bytes: 204 whole rate requests and a cut one of four bytes.
  std::vector<uint8_t> chunk;
  // 204 requests take 1020 bytes; a 205th would need 1025, so the loop stops there and leaves four
  // bytes for the cut request.
  while (chunk.size() + 5 <= 1024) {
    // The operands 0x2C 0x01 0x00 0x00 read little-endian give 0x012C = 300, the rate expected in
    // the first call.
    chunk.insert(chunk.end(), {0x02, 0x2C, 0x01, 0x00, 0x00});
  }
  chunk.insert(chunk.end(), {0x02, 0x01, 0x02, 0x03});
  ASSERT_EQ(chunk.size(), 1024u);
  Recorder r;
  // The cut request is reported as the 205th call but is not part of the count of 204.
  EXPECT_EQ(ParseChunk(chunk, r), 204u);
  ASSERT_EQ(r.calls.size(), 205u);
  EXPECT_EQ(r.calls.front(), "rate 300");
  EXPECT_EQ(r.calls.back(), "cut 2");
}

}  // namespace
}  // namespace orvi::pipes
