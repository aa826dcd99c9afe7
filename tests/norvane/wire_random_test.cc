// Truncated, mutated and random frames through every decoder. A decoder must answer with a
// result code and never read past its input (the sanitizer build watches that); whatever it
// accepts must encode back to the same bytes.

#include <gtest/gtest.h>

#include <random>

#include "norvane/wire/frame.h"
#include "tests/norvane/wire_golden.h"
#include "tests/norvane/wire_roundtrip.h"

namespace orvi::norvane::wire {
namespace {

using Bytes = std::vector<uint8_t>;

// Any value outside these four codes counts as a decoder failure in the tests below, so a new
// result code has to be added here as well.
bool IsResultCode(int r) {
  return r == kWireOk || r == kWireTruncated || r == kWireMalformed || r == kWireOversized;
}

// For each golden frame, every shorter prefix of the whole frame must report truncation, and so
// must every shorter prefix of its payload handed directly to the type's decoder.
TEST(WireRandom, EveryStrictPrefixIsTruncated) {
  for (const auto& g : testing::GoldenFrames()) {
    SCOPED_TRACE(g.name);
    // n runs from 0 to size-1, so the empty input is tried and the complete frame never is.
    for (size_t n = 0; n < g.bytes.size(); ++n) {
      Frame f;
      const Bytes prefix(g.bytes.begin(), g.bytes.begin() + n);
      EXPECT_EQ(DecodeFrame(prefix, &f), kWireTruncated) << "frame prefix " << n;
    }
    const uint8_t type = g.bytes[0];
    if (type == kQenData) continue;  // any non-empty run of data bytes is a whole message
    // The payload is taken as everything after the first three bytes of the golden frame, whose
    // first byte is the type.
    const Bytes payload(g.bytes.begin() + 3, g.bytes.end());
    for (size_t n = 0; n < payload.size(); ++n) {
      const Bytes cut(payload.begin(), payload.begin() + n);
      EXPECT_EQ(testing::DecodeAndReencode(type, cut).decoded, kWireTruncated)
          << "payload prefix " << n;
    }
  }
}

TEST(WireRandom, MutatedGoldenPayloadsDecodeCanonicallyOrFail) {
  // A fixed seed makes every run apply the same edits, so a failure can be reproduced.
  std::mt19937 rng(20240611);
  const auto& golden = testing::GoldenFrames();
  int accepted = 0;
  int refused = 0;
  for (int i = 0; i < 40000; ++i) {
    const auto& g = golden[rng() % golden.size()];
    Bytes payload(g.bytes.begin() + 3, g.bytes.end());
    // Each mutated payload gets one, two or three edits.
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 4) {
        case 0:  // overwrite a byte
          if (!payload.empty()) payload[rng() % payload.size()] = static_cast<uint8_t>(rng());
          break;
        case 1:  // drop a byte
          if (!payload.empty()) payload.erase(payload.begin() + rng() % payload.size());
          break;
        case 2:  // insert a byte
          // There are size()+1 insert positions, so a byte can land after the last one, or at
          // offset 0 of an empty payload.
          payload.insert(payload.begin() + rng() % (payload.size() + 1),
                         static_cast<uint8_t>(rng()));
          break;
        default:  // cut the tail
          // The new length ranges from 0 to the current size, so the cut may remove everything or
          // nothing.
          payload.resize(rng() % (payload.size() + 1));
          break;
      }
    }
    const testing::RoundTrip rt = testing::DecodeAndReencode(g.bytes[0], payload);
    ASSERT_TRUE(IsResultCode(rt.decoded)) << rt.decoded;
    if (rt.decoded == kWireOk) {
      ASSERT_TRUE(rt.same) << g.name << " accepted a payload it cannot reproduce";
      ++accepted;
    } else {
      ++refused;
    }
  }
  // The loop must have exercised both sides.
  EXPECT_GT(accepted, 100);
  EXPECT_GT(refused, 100);
}

// For each decodable type, 3000 payloads of 0 to 79 random bytes. Most should be refused, and any
// that is accepted must re-encode to the same frame.
TEST(WireRandom, RandomPayloadsForEveryType) {
  std::mt19937 rng(7);
  for (uint8_t type : testing::kDecodableTypes) {
    for (int i = 0; i < 3000; ++i) {
      Bytes payload(rng() % 80);
      for (auto& b : payload) b = static_cast<uint8_t>(rng());
      const testing::RoundTrip rt = testing::DecodeAndReencode(type, payload);
      ASSERT_TRUE(IsResultCode(rt.decoded));
      if (rt.decoded == kWireOk) {
        ASSERT_TRUE(rt.same) << int(type);
      }
    }
  }
}

TEST(WireRandom, RandomStreamsSplitIntoFramesWithinTheInput) {
  std::mt19937 rng(99);
  for (int i = 0; i < 2000; ++i) {
    Bytes stream(rng() % 600);
    // A byte is zero when the first draw is divisible by 4, otherwise a second draw supplies it,
    // and that can be zero too.
    for (auto& b : stream) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
    size_t pos = 0;
    while (pos < stream.size()) {
      Frame f;
      // Each decode starts at the current offset, so the frame must be judged only by the bytes
      // left.
      const int r = DecodeFrame(std::span<const uint8_t>(stream).subspan(pos), &f);
      ASSERT_TRUE(IsResultCode(r));
      // Splitting stops at the first non-OK result, and the rest of the stream is not scanned.
      if (r != kWireOk) break;
      // Because each frame is at least one header long, pos always advances and the loop ends.
      ASSERT_GE(f.size, kFrameHeaderSize);
      ASSERT_LE(pos + f.size, stream.size());
      // The payload must point into the stream just after the header rather than into a copy.
      ASSERT_EQ(f.payload.data(), stream.data() + pos + kFrameHeaderSize);
      // The result is ignored. The call only runs the type's decoder over whatever payload the
      // frame carried, and types without a decoder return the default RoundTrip.
      testing::DecodeAndReencode(f.type, f.payload);
      pos += f.size;
    }
  }
}

}  // namespace
}  // namespace orvi::norvane::wire
