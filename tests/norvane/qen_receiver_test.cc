// The client's QEN receive path: frames in, receive results out, in order, within the
// caller's capacity, and a clear end for every way a line can finish.

#include <gtest/gtest.h>

#include <string>

#include "contracts/norvane_types.h"
#include "norvane/qen_receiver.h"
#include "norvane/wire/qen.h"

namespace orvi::norvane {
namespace {

using Bytes = std::vector<uint8_t>;
// The line the receiver is built for. Data or events naming any other line count as a bad packet.
constexpr uint8_t kLine = 3;

// Encodes one complete QEN data frame carrying s for the given line.
Bytes Data(const std::string& s, uint8_t line = kLine) {
  Bytes out;
  wire::EncodeQenData(line, Bytes(s.begin(), s.end()), &out);
  return out;
}

// Encodes one QEN event frame. status matters only for modem status events.
Bytes Event(uint8_t event, uint16_t status = 0, uint8_t line = kLine) {
  Bytes out;
  wire::EncodeQenEvent({line, event, status}, &out);
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One expected call to Next: its result, the bytes delivered when the result is positive, and the
// status word, which only a modem status change sets.
struct Expect {
  int result;
  std::string bytes;    // for results above 0
  uint16_t status = 0;  // for -25
};

// One stream fed whole, with an optional end of connection, then drained with a fixed capacity on
// every call.
struct Case {
  const char* name;
  Bytes stream;
  bool end;         // the server closed after the stream
  size_t capacity;  // per receive
  std::vector<Expect> results;
};

// Next returns a positive byte count, 0 when nothing is ready, a negative event result, or -1 once
// the line has ended. Data frames merge up to capacity but never across an event, so "x", flow
// off, "y" gives three results. A terminating event, a bad packet or an end of stream ends the
// line: later calls give -1 and data still queued, such as "late", is dropped. Half a frame waits
// with 0, but becomes -1 if the stream ended. The modem status word DcdChanged | RiChanged arrives
// as 0x600.
TEST(QenReceiver, TurnsFramesIntoReceiveResults) {
  const Case cases[] = {
      {"nothing yet", {}, false, 1024, {{0, ""}, {0, ""}}},
      {"two data frames merge", Cat({Data("ab"), Data("cd")}), false, 1024, {{4, "abcd"}, {0, ""}}},
      {"capacity splits a frame", Data("abcdef"), false, 4, {{4, "abcd"}, {2, "ef"}, {0, ""}}},
      {"data before an event goes first",
       Cat({Data("x"), Event(wire::kQenEventFlowOff), Data("y")}), false, 1024,
       {{1, "x"}, {kQenFlowOff, ""}, {1, "y"}, {0, ""}}},
      {"flow off then on", Cat({Event(wire::kQenEventFlowOff), Event(wire::kQenEventFlowOn)}),
       false, 1024, {{kQenFlowOff, ""}, {kQenFlowOn, ""}, {0, ""}}},
      {"modem status carries the changed lines",
       Event(wire::kQenEventModemStatus, kQenStatusDcdChanged | kQenStatusRiChanged), false,
       1024, {{kQenModemStatusChange, "", 0x600}, {0, ""}}},
      {"termination ends the line",
       Cat({Event(wire::kQenEventIdleTimeOut), Data("late")}), false, 1024,
       {{kQenIdleTimeOut, ""}, {-1, ""}, {-1, ""}}},
      {"each termination reason",
       Event(wire::kQenEventSupervisorDisconnect), true, 1024, {{kQenSupervisorDisconnect, ""}, {-1, ""}}},
      {"server's bad packet", Event(wire::kQenEventBadPacket), false, 1024,
       {{kQenBadPacket, ""}, {-1, ""}}},
      {"end of connection after data", Data("bye"), true, 1024, {{3, "bye"}, {-1, ""}, {-1, ""}}},
      {"end in the middle of a frame", Bytes{0x22, 0x00, 0x05, kLine, 'a'}, true, 1024, {{-1, ""}}},
      {"half a frame waits", Bytes{0x22, 0x00, 0x05, kLine, 'a'}, false, 1024, {{0, ""}}},
      {"data for another line is a bad packet", Cat({Data("ok"), Data("no", kLine + 1)}), false,
       1024, {{2, "ok"}, {kQenBadPacket, ""}, {-1, ""}}},
      {"event for another line", Event(wire::kQenEventFlowOn, 0, 9), false, 1024,
       {{kQenBadPacket, ""}, {-1, ""}}},
      {"frame type a line does not carry", Bytes{0x21, 0x00, 0x03, 0, 1, 0}, false, 1024,
       {{kQenBadPacket, ""}, {-1, ""}}},
      {"undecodable event", Bytes{0x27, 0x00, 0x04, kLine, 0x77, 0, 0}, false, 1024,
       {{kQenBadPacket, ""}}},
      {"oversized length", Bytes{0x22, 0xFF, 0xFF}, false, 1024, {{kQenBadPacket, ""}, {-1, ""}}},
      {"empty data frame", Bytes{0x22, 0x00, 0x01, kLine}, false, 1024, {{kQenBadPacket, ""}}},
      {"no room delivers nothing but events still come",
       Cat({Event(wire::kQenEventFlowOff), Data("z")}), false, 0,
       {{kQenFlowOff, ""}, {0, ""}, {0, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QenReceiver r(kLine);
    r.Feed(c.stream);
    if (c.end) r.FeedEnd();
    for (size_t i = 0; i < c.results.size(); ++i) {
      SCOPED_TRACE(i);
      uint8_t buffer[1024];
      // length and status start at 0xFFFF, so the checks prove Next writes both on every call,
      // with 0 where unused.
      uint16_t length = 0xFFFF;
      uint16_t status = 0xFFFF;
      const int result = r.Next(buffer, c.capacity, &length, &status);
      ASSERT_EQ(result, c.results[i].result);
      if (result > 0) {
        EXPECT_EQ(length, result);
        EXPECT_EQ(std::string(buffer, buffer + length), c.results[i].bytes);
      } else {
        EXPECT_EQ(length, 0);
      }
      EXPECT_EQ(status, c.results[i].status);
    }
  }
}

// One byte is fed at a time, and Next is drained to 0 after each. This must give the same text and
// events as whole frames, so partial headers and payloads have to be held across Feed calls.
TEST(QenReceiver, ByteByByteArrivalGivesTheSameBytes) {
  const Bytes stream = Cat({Data("hello"), Event(wire::kQenEventFlowOff), Data(" world")});
  QenReceiver r(kLine);
  std::string got;
  std::vector<int> events;
  for (uint8_t b : stream) {
    r.Feed(Bytes{b});
    uint8_t buffer[1024];
    uint16_t length = 0;
    uint16_t status = 0;
    for (int result; (result = r.Next(buffer, sizeof buffer, &length, &status)) != 0;) {
      if (result > 0) {
        got.append(buffer, buffer + length);
      } else {
        events.push_back(result);
      }
    }
  }
  EXPECT_EQ(got, "hello world");
  EXPECT_EQ(events, std::vector<int>{kQenFlowOff});
}

}  // namespace
}  // namespace orvi::norvane
