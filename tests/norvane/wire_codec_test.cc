// The wire codecs against byte vectors: exact encodings, decodes of the same bytes, and the
// result code for each kind of bad input.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "norvane/wire/discovery.h"
#include "norvane/wire/frame.h"
#include "norvane/wire/qen.h"
#include "norvane/wire/server.h"
#include "tests/norvane/wire_golden.h"
#include "tests/norvane/wire_roundtrip.h"

namespace orvi::norvane::wire {
namespace {

using Bytes = std::vector<uint8_t>;

// Drops the three-byte header (type, then a big-endian 16-bit length) and keeps the payload.
Bytes Payload(const Bytes& frame) { return Bytes(frame.begin() + 3, frame.end()); }

// DecodeFrame looks only at the first frame in the input. Bytes of a following frame are left
// alone, and f.size, header plus payload, tells the caller how far to advance. A length above
// 0x1000 is refused as oversized from the header alone. A length of exactly 0x1000 is allowed but
// stays truncated until its payload has arrived. For example, 0x10 0x01 is oversized, while 0x10
// 0x00 with one byte is truncated.
TEST(WireFrame, DecodesHeaderAndFindsTheEnd) {
  struct Case {
    const char* name;
    Bytes in;
    int result;
    uint8_t type;
    size_t payload_size;
    size_t size;
  };
  const Case cases[] = {
      {"empty", {}, kWireTruncated, 0, 0, 0},
      {"two header bytes", {0x22, 0x00}, kWireTruncated, 0, 0, 0},
      {"empty payload", {0x26, 0x00, 0x00}, kWireOk, 0x26, 0, 3},
      {"payload one short", {0x22, 0x00, 0x03, 0x01, 0x02}, kWireTruncated, 0, 0, 0},
      {"exact", {0x22, 0x00, 0x02, 0x01, 0x41}, kWireOk, 0x22, 2, 5},
      {"next frame follows", {0x26, 0x00, 0x01, 0x07, 0x26, 0x00}, kWireOk, 0x26, 1, 4},
      {"largest length, not all here", {0x22, 0x10, 0x00, 0x01}, kWireTruncated, 0, 0, 0},
      {"length one above the limit", {0x22, 0x10, 0x01}, kWireOversized, 0, 0, 0},
      {"length 65535", {0xFF, 0xFF, 0xFF}, kWireOversized, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame f;
    ASSERT_EQ(DecodeFrame(c.in, &f), c.result);
    if (c.result != kWireOk) continue;
    EXPECT_EQ(f.type, c.type);
    EXPECT_EQ(f.payload.size(), c.payload_size);
    EXPECT_EQ(f.size, c.size);
    // The payload must point into the input buffer, right after the header, not into a copy.
    EXPECT_EQ(f.payload.data(), c.in.data() + 3);
  }
}

// Unlike DecodeFrame, a datagram with even one byte beyond its frame is malformed, while too few
// bytes are still reported as truncated.
TEST(WireFrame, DatagramHoldsExactlyOneFrame) {
  Frame f;
  EXPECT_EQ(DecodeDatagram(Bytes{0x26, 0x00, 0x01, 0x02}, &f), kWireOk);
  EXPECT_EQ(DecodeDatagram(Bytes{0x26, 0x00, 0x01, 0x02, 0x00}, &f), kWireMalformed);
  EXPECT_EQ(DecodeDatagram(Bytes{0x26, 0x00, 0x02, 0x02}, &f), kWireTruncated);
}

// A refused payload appends nothing. The largest payload gets length bytes 0x10 0x00, so
// kMaxPayload is 0x1000, that is 4096, and the frame is 4099 bytes long.
TEST(WireFrame, AppendRefusesOversizedPayload) {
  Bytes out;
  EXPECT_EQ(AppendFrame(0x22, Bytes(kMaxPayload + 1, 0), &out), kWireOversized);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(AppendFrame(0x22, Bytes(kMaxPayload, 0), &out), kWireOk);
  EXPECT_EQ(out.size(), kMaxPayload + 3);
  EXPECT_EQ(out[1], 0x10);
  EXPECT_EQ(out[2], 0x00);
}

// Each golden frame must be what the encoder produces for its message, and decode back to it.
TEST(WireCodec, EncodesGoldenFramesExactly) {
  // One reply with every field set, so the golden bytes cover the name, the type, both address
  // families and the port.
  DiscoverReply reply;
  reply.request_id = 7;
  reply.kinds = kKindIp | kKindIpx;
  reply.name = "AG1";
  reply.type = "DADI";
  reply.ip = {127, 0, 0, 1};
  reply.tcp_port = 0x1234;
  reply.ipx_network = {0xDE, 0xAD, 0xBE, 0xEF};
  reply.ipx_node = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

  ListLinesReply lines;
  lines.server_name = "AG1";
  lines.type = "VORI";
  lines.login_needed = 1;
  lines.lines = {{"G1", "S1", 0}, {"G2", "PORT2", 1}};
  ListLinesReply unknown;
  unknown.status = kServerUnknown;

  const uint8_t hi[] = {'h', 'i'};
  QenLineFormatMsg format;
  format.line = 2;
  format.format.divisor_code = 12;
  format.format.format = 0x1B;

  using Encode = std::function<int(Bytes*)>;
  // Encoders are matched to GoldenFrames by position, and only the count is asserted, so a new
  // message must go in at the same index in both lists. The login name is written as "\x80" "bob"
  // because a hex escape would otherwise swallow the 'b', which is a hex digit.
  const std::vector<Encode> encoders = {
      [](Bytes* o) { return EncodeDiscoverRequest({0x01020304, kKindIp | kKindIpx, "AG1"}, o); },
      [](Bytes* o) { return EncodeDiscoverRequest({7, kKindIp, ""}, o); },
      [&](Bytes* o) { return EncodeDiscoverReply(reply, o); },
      [](Bytes* o) { return EncodeListLinesRequest({"AG1"}, o); },
      [&](Bytes* o) { return EncodeListLinesReply(lines, o); },
      [&](Bytes* o) { return EncodeListLinesReply(unknown, o); },
      [](Bytes* o) { return EncodeLoginRequest({"AG1", "\x80" "bob", "pw"}, o); },
      [](Bytes* o) { return EncodeLoginReply({16}, o); },
      [](Bytes* o) { return EncodeLoginReply({kServerUnknown}, o); },
      [](Bytes* o) { return EncodeQenOpenRequest({"AG1", "G1", "S1", "bob", "pw"}, o); },
      [](Bytes* o) { return EncodeQenOpenReply({kQenOpened, 3, 7}, o); },
      [](Bytes* o) { return EncodeQenOpenReply({kQenLineBusy, 0, 0}, o); },
      [&](Bytes* o) { return EncodeQenData(2, hi, o); },
      [&](Bytes* o) { return EncodeQenLineFormat(format, o); },
      [](Bytes* o) { return EncodeQenModemControl({2, kQenDtrOff, kModemControlRts}, o); },
      [](Bytes* o) { return EncodeQenPurge({2, kQenPurgeReceive}, o); },
      [](Bytes* o) { return EncodeQenClose({2}, o); },
      [](Bytes* o) { return EncodeQenEvent({2, kQenEventModemStatus, 0x0500}, o); },
      [](Bytes* o) { return EncodeQenEvent({2, kQenEventNormalTermination, 0}, o); },
  };
  const auto& golden = testing::GoldenFrames();
  ASSERT_EQ(encoders.size(), golden.size());
  for (size_t i = 0; i < golden.size(); ++i) {
    SCOPED_TRACE(golden[i].name);
    Bytes out;
    ASSERT_EQ(encoders[i](&out), kWireOk);
    EXPECT_EQ(out, golden[i].bytes);
    // Each golden payload is handed, with its type byte, to DecodeAndReencode. It must decode with
    // kWireOk and come back marked same.
    const testing::RoundTrip rt = testing::DecodeAndReencode(out[0], Payload(out));
    EXPECT_EQ(rt.decoded, kWireOk);
    EXPECT_TRUE(rt.same);
  }
}

// The indices follow the encoder list above: 2 is the discover reply, 4 the two-line list reply, 6
// the login request, 12 the data "hi", 13 the line format and 17 the modem status event.
TEST(WireCodec, DecodesFieldsOfGoldenFrames) {
  const auto& g = testing::GoldenFrames();
  DiscoverReply reply;
  ASSERT_EQ(DecodeDiscoverReply(Payload(g[2].bytes), &reply), kWireOk);
  EXPECT_EQ(reply.name, "AG1");
  EXPECT_EQ(reply.type, "DADI");
  EXPECT_EQ(reply.tcp_port, 0x1234);
  EXPECT_EQ(reply.ip, (std::array<uint8_t, 4>{127, 0, 0, 1}));
  EXPECT_EQ(reply.ipx_node[5], 0x55);

  ListLinesReply lines;
  ASSERT_EQ(DecodeListLinesReply(Payload(g[4].bytes), &lines), kWireOk);
  ASSERT_EQ(lines.lines.size(), 2u);
  EXPECT_EQ(lines.lines[1].specific, "PORT2");
  EXPECT_EQ(lines.lines[1].state, 1);
  EXPECT_EQ(lines.login_needed, 1);

  LoginRequest login;
  ASSERT_EQ(DecodeLoginRequest(Payload(g[6].bytes), &login), kWireOk);
  // The 0x80 byte must survive decoding, so names are taken as raw bytes with no character-set
  // check.
  EXPECT_EQ(login.login_name, "\x80" "bob");

  const Bytes data_payload = Payload(g[12].bytes);
  QenDataMsg data;
  ASSERT_EQ(DecodeQenData(data_payload, &data), kWireOk);
  EXPECT_EQ(data.line, 2);
  // data.bytes may point into data_payload, which is kept in a named variable so it outlives the
  // check.
  EXPECT_EQ(Bytes(data.bytes.begin(), data.bytes.end()), (Bytes{'h', 'i'}));

  QenLineFormatMsg format;
  ASSERT_EQ(DecodeQenLineFormat(Payload(g[13].bytes), &format), kWireOk);
  EXPECT_EQ(format.format.divisor_code, 12);
  EXPECT_EQ(format.format.format, 0x1B);
  EXPECT_EQ(format.format.extra[0], 0x0F);

  QenEventMsg event;
  ASSERT_EQ(DecodeQenEvent(Payload(g[17].bytes), &event), kWireOk);
  EXPECT_EQ(QenEventResult(event.event), kQenModemStatusChange);
  // The status 0x0500 encoded for this frame decodes as DcdChanged | CtsChanged.
  EXPECT_EQ(event.status, kQenStatusDcdChanged | kQenStatusCtsChanged);
}

// Builds a length-prefixed text: one length byte, then n copies of c. Because the prefix is one
// byte, n must stay below 256.
Bytes Text(size_t n, char c = 'x') {
  Bytes b{static_cast<uint8_t>(n)};
  b.insert(b.end(), n, static_cast<uint8_t>(c));
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Only the decode result is checked for each bad payload. Truncated means fewer bytes than the
// next field needs. Oversized means a length or count over its limit. Malformed means a value out
// of range, an empty or NUL-holding name, or bytes left over. The limits shown are: discover and
// list names up to 47 bytes, the reply type up to 7, line names up to 16, passwords up to 32, at
// most 64 lines and 1 to 1024 data bytes.
TEST(WireCodec, RejectsBadPayloads) {
  struct Case {
    const char* name;
    uint8_t type;
    Bytes payload;
    int result;
  };
  // The discover message head is a version byte 0x01, then a four-byte request id, here 1. Cases
  // append the kinds byte, then the name as length-prefixed text.
  const Bytes req_head = {0x01, 0, 0, 0, 1};
  // The part of a discover reply after the name and type: 4 IP bytes, the port bytes 0x12 0x34, 4
  // IPX network bytes and 6 IPX node bytes. The port 0 and node cut cases change only this part.
  const Bytes reply_tail = {127, 0, 0, 1, 0x12, 0x34, 1, 2, 3, 4, 1, 2, 3, 4, 5, 6};
  // The login reply accepts 16 but refuses 0, 13 and 18. Modem control refuses functions 25 and 30
  // and purge refuses 29 and 32, each just outside its range. A modem status event must name at
  // least one known changed line, and flow events must carry a zero status.
  const Case cases[] = {
      {"discover request empty", kDiscoverRequest, {}, kWireTruncated},
      {"discover request version 2", kDiscoverRequest, {0x02, 0, 0, 0, 1, 1, 0}, kWireMalformed},
      {"discover request no kinds", kDiscoverRequest, Cat({req_head, {0x00, 0}}), kWireMalformed},
      {"discover request unknown kind", kDiscoverRequest, Cat({req_head, {0x04, 0}}),
       kWireMalformed},
      {"discover request no name", kDiscoverRequest, Cat({req_head, {0x01}}), kWireTruncated},
      {"discover request name cut", kDiscoverRequest, Cat({req_head, {0x01, 3, 'A'}}),
       kWireTruncated},
      {"discover request name 48", kDiscoverRequest, Cat({req_head, {0x01}, Text(48)}),
       kWireOversized},
      {"discover request NUL in name", kDiscoverRequest, Cat({req_head, {0x01, 2, 'A', 0}}),
       kWireMalformed},
      {"discover request stray byte", kDiscoverRequest, Cat({req_head, {0x01, 0, 0xFF}}),
       kWireMalformed},
      {"discover reply empty name", kDiscoverReply, Cat({req_head, {0x01}, Text(0), Text(4),
       reply_tail}), kWireMalformed},
      {"discover reply type 8", kDiscoverReply, Cat({req_head, {0x01}, Text(3), Text(8),
       reply_tail}), kWireOversized},
      {"discover reply port 0", kDiscoverReply, Cat({req_head, {0x01}, Text(3), Text(4),
       {127, 0, 0, 1, 0, 0, 1, 2, 3, 4, 1, 2, 3, 4, 5, 6}}), kWireMalformed},
      {"discover reply node cut", kDiscoverReply, Cat({req_head, {0x01}, Text(3), Text(4),
       {127, 0, 0, 1, 0x12, 0x34, 1, 2, 3, 4, 1, 2, 3, 4, 5}}), kWireTruncated},
      {"list request name 48", kListLinesRequest, Text(48), kWireOversized},
      {"list reply status 2", kListLinesReply, {2, 0, 0, 0, 0}, kWireMalformed},
      {"list reply login flag 2", kListLinesReply, {0, 0, 0, 2, 0}, kWireMalformed},
      {"list reply 65 lines", kListLinesReply, {0, 0, 0, 0, 65}, kWireOversized},
      {"list reply 64 lines claimed, none sent", kListLinesReply, {0, 0, 0, 0, 64},
       kWireTruncated},
      {"list reply second line missing", kListLinesReply,
       Cat({{0, 0, 0, 0, 2}, Text(2), Text(2), {0}, {0, 0}}), kWireTruncated},
      {"list reply line name 17", kListLinesReply, Cat({{0, 0, 0, 0, 1}, Text(17), Text(2), {0}}),
       kWireOversized},
      {"login request password 33", kLoginRequest, Cat({Text(3), Text(3), Text(33)}),
       kWireOversized},
      {"login request no password", kLoginRequest, Cat({Text(3), Text(3)}), kWireTruncated},
      {"login reply empty", kLoginReply, {}, kWireTruncated},
      {"login reply 13", kLoginReply, {13}, kWireMalformed},
      {"login reply 18", kLoginReply, {18}, kWireMalformed},
      {"login reply 0", kLoginReply, {0}, kWireMalformed},
      {"login reply stray byte", kLoginReply, {16, 0}, kWireMalformed},
      {"qen open line name 17", kQenOpen, Cat({Text(3), Text(17), Text(2), Text(1), Text(1)}),
       kWireOversized},
      {"qen open reply status 5", kQenOpenReply, {5, 0, 0}, kWireMalformed},
      {"qen open reply modem bit 3", kQenOpenReply, {0, 1, 0x08}, kWireMalformed},
      {"qen open reply cut", kQenOpenReply, {0, 1}, kWireTruncated},
      {"qen data empty", kQenData, {}, kWireTruncated},
      {"qen data no bytes", kQenData, {2}, kWireMalformed},
      {"qen data 1025 bytes", kQenData, Cat({{2}, Bytes(1025, 'a')}), kWireOversized},
      {"qen line format cut", kQenLineFormatMsg, {2, 0, 12, 0x1B, 0x0F, 0}, kWireTruncated},
      {"qen line format stray", kQenLineFormatMsg, {2, 0, 12, 0x1B, 0x0F, 0, 0, 0},
       kWireMalformed},
      {"qen modem function 25", kQenModemControlMsg, {2, 25, 0}, kWireMalformed},
      {"qen modem function 30", kQenModemControlMsg, {2, 30, 0}, kWireMalformed},
      {"qen modem bit 4", kQenModemControlMsg, {2, 26, 0x10}, kWireMalformed},
      {"qen purge function 29", kQenPurgeMsg, {2, 29}, kWireMalformed},
      {"qen purge function 32", kQenPurgeMsg, {2, 32}, kWireMalformed},
      {"qen close empty", kQenClose, {}, kWireTruncated},
      {"qen close stray", kQenClose, {1, 2}, kWireMalformed},
      {"qen event unknown", kQenEvent, {2, 0x04, 0, 0}, kWireMalformed},
      {"qen event modem status without lines", kQenEvent, {2, 0x03, 0, 0}, kWireMalformed},
      {"qen event modem status unknown line", kQenEvent, {2, 0x03, 0x08, 0}, kWireMalformed},
      {"qen event flow off with status", kQenEvent, {2, 0x01, 0, 1}, kWireMalformed},
      {"qen event cut", kQenEvent, {2, 0x01, 0}, kWireTruncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Bad input is expected to fail in decoding, so nothing is re-encoded or compared here.
    EXPECT_EQ(testing::DecodeAndReencode(c.type, c.payload).decoded, c.result);
  }
}

// Encoders check every field before writing, so a refused message must leave the output buffer
// empty, with no partial header.
TEST(WireCodec, EncodersRefuseOutOfRangeFieldsAndAppendNothing) {
  struct Case {
    const char* name;
    std::function<int(Bytes*)> encode;
    int result;
  };
  // Sixty-five default lines, one more than the 64 a list reply allows.
  ListLinesReply too_many;
  too_many.lines.resize(65);
  ListLinesReply long_line;
  long_line.lines = {{std::string(17, 'g'), "s", 0}};
  const Case cases[] = {
      {"request name 48", [](Bytes* o) { return EncodeDiscoverRequest({1, kKindIp, std::string(48, 'n')}, o); },
       kWireOversized},
      {"request no kinds", [](Bytes* o) { return EncodeDiscoverRequest({1, 0, ""}, o); },
       kWireMalformed},
      {"reply without name", [](Bytes* o) { return EncodeDiscoverReply({}, o); }, kWireMalformed},
      {"reply port 0",
       [](Bytes* o) {
         // Only the name is filled in, so the reply gets past the empty name of the previous case
         // and is refused for its default port of 0.
         DiscoverReply r;
         r.name = "AG1";
         return EncodeDiscoverReply(r, o);
       },
       kWireMalformed},
      {"65 lines", [&](Bytes* o) { return EncodeListLinesReply(too_many, o); }, kWireOversized},
      {"line name 17", [&](Bytes* o) { return EncodeListLinesReply(long_line, o); },
       kWireOversized},
      {"NUL in password",
       [](Bytes* o) { return EncodeLoginRequest({"AG1", "bob", std::string("p\0w", 3)}, o); },
       kWireMalformed},
      {"login result 18", [](Bytes* o) { return EncodeLoginReply({18}, o); }, kWireMalformed},
      {"empty data", [](Bytes* o) { return EncodeQenData(1, {}, o); }, kWireMalformed},
      {"data 1025", [](Bytes* o) { return EncodeQenData(1, Bytes(1025, 1), o); }, kWireOversized},
      {"modem function 30",
       [](Bytes* o) { return EncodeQenModemControl({1, kQenPurgeTransmit, 0}, o); },
       kWireMalformed},
      {"purge function 26", [](Bytes* o) { return EncodeQenPurge({1, kQenDtrOn}, o); },
       kWireMalformed},
      {"modem event without lines",
       [](Bytes* o) { return EncodeQenEvent({1, kQenEventModemStatus, 0}, o); }, kWireMalformed},
      {"open reply status 9", [](Bytes* o) { return EncodeQenOpenReply({9, 0, 0}, o); },
       kWireMalformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    EXPECT_EQ(c.encode(&out), c.result);
    EXPECT_TRUE(out.empty());
  }
}

// QenEventResult maps each event to the receive result the receiver returns: flow off -24, flow on
// -23, modem status -25, and the five terminations -8 to -12. Codes that are not events give 0.
TEST(WireCodec, EventResultsFollowTheReceiveTable) {
  const std::pair<uint8_t, int> table[] = {
      {kQenEventFlowOff, -24},           {kQenEventFlowOn, -23},
      {kQenEventModemStatus, -25},       {kQenEventNormalTermination, -8},
      {kQenEventSupervisorDisconnect, -9}, {kQenEventIdleTimeOut, -10},
      {kQenEventAbnormalTermination, -11}, {kQenEventBadPacket, -12},
      {0x00, 0}, {0x04, 0}, {0x15, 0}, {0xFF, 0},
  };
  for (const auto& [event, result] : table) {
    EXPECT_EQ(QenEventResult(event), result) << int(event);
  }
  // Only terminating events end a line. Flow on leaves the line open, and idle time out closes it.
  EXPECT_FALSE(QenEventEndsLine(kQenEventFlowOn));
  EXPECT_TRUE(QenEventEndsLine(kQenEventIdleTimeOut));
}

}  // namespace
}  // namespace orvi::norvane::wire
