// The Telnet layer on a connection: what reaches the wire, in what order, when the connection
// takes bytes only in part, and what the session gets back.

#include "Service/telnet/telnet_link.h"

#include <gtest/gtest.h>

#include "Service/telnet/com_port_commands.h"
#include "tests/support/fake_norvane.h"
#include "tests/telnet/telnet_bytes.h"

namespace orvi::telnet::test {
namespace {

using orvi::testing::FakeNorvane;

constexpr int kHandle = 7;

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
// What the connection took, in order.
Bytes Wire(const FakeNorvane& net) { return Bytes(net.stream_wire.begin(), net.stream_wire.end()); }

Bytes Escaped(const Bytes& data) {
  Bytes out;
  for (uint8_t b : data) {
    out.push_back(b);
    if (b == IAC) out.push_back(IAC);
  }
  return out;
}

TEST(TelnetLink, ReceiveDecodesAndAnswers) {
  FakeNorvane net;
  TelnetLink link;
  LineSettings line;
  line.rate = 1200;
  net.DeliverStreamResult(0, 0);
  net.DeliverStream(0, Text(Seq{IAC, DO, 24, 'a', 'b', IAC, SB, 24, 1, IAC, SE, 'c'}));
  FixedByteBuffer<kTelnetOutputSize> out;

  EXPECT_EQ(link.TelnetReceive(net, kHandle, line, out), 0);  // nothing pending
  EXPECT_EQ(link.TelnetReceive(net, kHandle, line, out), 3);
  EXPECT_EQ(Hex(out.Bytes()), Hex(Seq{"abc"}));
  EXPECT_EQ(Hex(Wire(net)),
            Hex(Seq{IAC, WILL, 24, IAC, SB, 24, 0, 'V', 'T', '1', '0', '0', IAC, SE}));
  EXPECT_EQ(net.last_stream_receive_capacity, kTelnetReceiveSize);
}

TEST(TelnetLink, SequenceSplitOverTwoReceivesAnsweredOnce) {
  FakeNorvane net;
  TelnetLink link;
  LineSettings line;
  net.DeliverStream(0, Text(Seq{'x', IAC}));
  net.DeliverStream(0, Text(Seq{WILL}));
  net.DeliverStream(0, Text(Seq{5, 'y'}));
  FixedByteBuffer<kTelnetOutputSize> out;
  for (int i = 0; i < 3; ++i) ASSERT_GE(link.TelnetReceive(net, kHandle, line, out), 0);
  EXPECT_EQ(Hex(out.Bytes()), Hex(Seq{"xy"}));
  EXPECT_EQ(Hex(Wire(net)), Hex(Seq{IAC, DONT, 5}));
}

TEST(TelnetLink, FailedOrClosedConnectionIsReported) {
  FakeNorvane net;
  TelnetLink link;
  LineSettings line;
  FixedByteBuffer<kTelnetOutputSize> out;
  net.DeliverStreamResult(0, -1);
  EXPECT_EQ(link.TelnetReceive(net, kHandle, line, out), -1);

  net.stream_send_results = {-1};
  EXPECT_EQ(link.SendCommand(net, kHandle, SetStopSizeCommand(2).Bytes()), -1);
  net.stream_send_results = {-1};
  EXPECT_EQ(link.SendData(net, kHandle, Seq{"abc"}), -1);
}

TEST(TelnetLink, FullLineBufferKeepsTheRestForTheNextStep) {
  FakeNorvane net;
  TelnetLink link;
  LineSettings line;
  net.DeliverStream(0, Text(Seq{'a', 'b', 'c', IAC, IAC, 'd'}));
  FixedByteBuffer<2> out;
  Bytes all;
  int steps = 0;
  do {
    out.Clear();
    ASSERT_GE(link.TelnetReceive(net, kHandle, line, out), 0);
    all.insert(all.end(), out.Bytes().begin(), out.Bytes().end());
    ++steps;
  } while (link.HasUndecodedInput() && steps < 10);
  EXPECT_EQ(Hex(all), Hex(Seq{'a', 'b', 'c', IAC, 'd'}));
  EXPECT_EQ(net.stream_receives, 1);  // the leftovers came from the link, not the library
}

TEST(TelnetLink, DoubledIacSplitByTheConnectionIsFinishedFirst) {
  FakeNorvane net;
  TelnetLink link;
  net.stream_send_results = {2};  // 'a' and the first half of the doubled 255
  EXPECT_EQ(link.SendData(net, kHandle, Seq{'a', IAC, 'b'}), 2);
  EXPECT_TRUE(link.HasQueuedOutput());
  EXPECT_EQ(link.SendData(net, kHandle, Seq{'b'}), 1);
  EXPECT_EQ(Hex(Wire(net)), Hex(Seq{'a', IAC, IAC, 'b'}));
  EXPECT_FALSE(link.HasQueuedOutput());
}

// A session's worth of output through a connection that takes a few bytes at a time: offers,
// an answer, COM port commands and line data reach the wire whole and in order, and every
// data byte is counted exactly once.
TEST(TelnetLink, SlowConnectionKeepsOrderAndLosesNothing) {
  FakeNorvane net;
  TelnetLink link;
  LineSettings line;
  for (int i = 0; i < 400; ++i) net.stream_send_results.push_back(i % 3 == 0 ? 0 : i % 5 + 1);

  ASSERT_GE(link.SendOpeningOffers(net, kHandle), 0);
  net.DeliverStream(0, Text(Seq{IAC, DO, 7}));
  FixedByteBuffer<kTelnetOutputSize> out;
  ASSERT_GE(link.TelnetReceive(net, kHandle, line, out), 0);
  const ComPortCommand baud = SetBaudRateCommand(0x0001C2FF);
  ASSERT_EQ(link.SendCommand(net, kHandle, baud.Bytes()), 1);

  Bytes data;
  for (int i = 0; i < 300; ++i) data.push_back(static_cast<uint8_t>(250 + i % 6));
  size_t counted = 0;
  for (int pass = 0; pass < 2000 && counted < data.size(); ++pass) {
    const int taken = link.SendData(net, kHandle, std::span(data).subspan(counted));
    ASSERT_GE(taken, 0);
    counted += static_cast<size_t>(taken);
  }
  net.stream_send_results.clear();  // the connection drains
  ASSERT_EQ(link.Flush(net, kHandle), 1);

  EXPECT_EQ(counted, data.size());
  const Bytes expected = Seq(OpeningOffers()) + Seq{IAC, WONT, 7} + Seq(ToBytes(baud.Bytes())) +
                         Seq(Escaped(data));
  EXPECT_EQ(Hex(Wire(net)), Hex(expected));
}

}  // namespace
}  // namespace orvi::telnet::test
