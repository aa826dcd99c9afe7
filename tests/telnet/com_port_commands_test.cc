// COM port commands and outgoing line data as byte vectors; the modem-control requests and
// the modem state that a server reports.

#include "Service/telnet/com_port_commands.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Service/telnet/telnet_engine.h"
#include "tests/telnet/telnet_bytes.h"

namespace orvi::telnet::test {
namespace {

// One expected encoding: a command built by a helper, and the exact bytes it must produce.
struct CommandCase {
  const char* name;
  ComPortCommand command;
  Bytes bytes;
};

// Lets gtest show a failing case by its name rather than by its raw fields.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class ComPortCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(ComPortCommandTest, Bytes) {
  EXPECT_EQ(Hex(GetParam().command.Bytes()), Hex(GetParam().bytes));
}

// 9600 is 0x00002580 and goes out most significant byte first as 00 00 25 80, between IAC SB 44 1
// and IAC SE. Each 255 inside the value is doubled, so 0xFFFFFFFF becomes eight IAC bytes. A value
// longer than four bytes gives no bytes at all.
INSTANTIATE_TEST_SUITE_P(
    Telnet, ComPortCommandTest,
    ::testing::Values(
        CommandCase{"baud_9600", SetBaudRateCommand(9600),
                    Seq{IAC, SB, 44, 1, 0x00, 0x00, 0x25, 0x80, IAC, SE}},
        CommandCase{"baud_most_significant_first", SetBaudRateCommand(0x01020304),
                    Seq{IAC, SB, 44, 1, 1, 2, 3, 4, IAC, SE}},
        CommandCase{"baud_255_bytes_doubled", SetBaudRateCommand(0x00FF10FF),
                    Seq{IAC, SB, 44, 1, 0x00, IAC, IAC, 0x10, IAC, IAC, IAC, SE}},
        CommandCase{"baud_all_255", SetBaudRateCommand(0xFFFFFFFF),
                    Seq{IAC, SB, 44, 1, IAC, IAC, IAC, IAC, IAC, IAC, IAC, IAC, IAC, SE}},
        CommandCase{"data_size", SetDataSizeCommand(7), Seq{IAC, SB, 44, 2, 7, IAC, SE}},
        CommandCase{"parity_even", SetParityCommand(3), Seq{IAC, SB, 44, 3, 3, IAC, SE}},
        CommandCase{"stop_size", SetStopSizeCommand(2), Seq{IAC, SB, 44, 4, 2, IAC, SE}},
        CommandCase{"control_rts_off", SetControlCommand(12), Seq{IAC, SB, 44, 5, 12, IAC, SE}},
        CommandCase{"modem_state_mask_255", SetModemStateMaskCommand(255),
                    Seq{IAC, SB, 44, 11, IAC, IAC, IAC, SE}},
        CommandCase{"purge_transmit", PurgeDataCommand(2), Seq{IAC, SB, 44, 12, 2, IAC, SE}},
        CommandCase{"value_too_long_is_empty",
                    EncodeComPortCommand(ComPortCommandCode::kSetBaudRate,
                                         Bytes{1, 2, 3, 4, 5}),
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The four settings go out as rate, data size, parity and stop size, then a modem state mask of
// 255, each in its own subnegotiation; 115200 is 0x0001C200.
TEST(ComPortCommands, LineSettingsInEstablishmentOrder) {
  LineSettings line;
  line.rate = 115200;
  line.data_size = 8;
  line.parity = 1;
  line.stop_size = 1;
  FixedByteBuffer<256> out;
  const Bytes expected = Seq{IAC, SB, 44, 1, 0x00, 0x01, 0xC2, 0x00, IAC, SE} +
                         Seq{IAC, SB, 44, 2, 8, IAC, SE} + Seq{IAC, SB, 44, 3, 1, IAC, SE} +
                         Seq{IAC, SB, 44, 4, 1, IAC, SE} + Seq{IAC, SB, 44, 11, IAC, IAC, IAC, SE};
  // The return value is the number of bytes appended: 10 + 7 + 7 + 7 + 8 = 39.
  EXPECT_EQ(AppendLineSettingsCommands(line, out), static_cast<int>(expected.size()));
  EXPECT_EQ(Hex(out.Bytes()), Hex(expected));

  // 39 bytes do not fit in 30, so nothing is appended and the result is -1; the leading commands
  // are not written on their own.
  FixedByteBuffer<30> small;
  EXPECT_EQ(AppendLineSettingsCommands(line, small), -1);
  EXPECT_TRUE(small.Empty());
}

// A modem-control byte before and after one request, with the SET-CONTROL values then sent for
// each line.
struct ModemControlCase {
  const char* name;
  uint8_t before;
  ModemControlRequest request;
  uint8_t after;
  uint8_t dtr_control;  // SET-CONTROL value then sent for DTR
  uint8_t rts_control;  // and for RTS
};

void PrintTo(const ModemControlCase& c, std::ostream* os) { *os << c.name; }

class ModemControlTest : public ::testing::TestWithParam<ModemControlCase> {};

TEST_P(ModemControlTest, RequestChangesTheByteThenThePairFollowsIt) {
  const ModemControlCase& c = GetParam();
  const uint8_t after = ApplyModemControlRequest(c.before, c.request);
  EXPECT_EQ(after, c.after);
  FixedByteBuffer<64> out;
  // Every call sends both lines, whichever one changed, plus the mask: 7 + 7 + 8 = 22 bytes.
  ASSERT_EQ(AppendModemLineCommands(after, out), 22);
  EXPECT_EQ(Hex(out.Bytes()), Hex(Seq{IAC, SB, 44, 5, c.dtr_control, IAC, SE} +
                                  Seq{IAC, SB, 44, 5, c.rts_control, IAC, SE} +
                                  Seq{IAC, SB, 44, 11, IAC, IAC, IAC, SE}));
}

using R = ModemControlRequest;
// Bit 0x01 holds DTR and bit 0x02 holds RTS. DTR on sends control 8 and off sends 9; RTS on sends
// 11 and off sends 12. Other bits, such as 0x04, pass through untouched.
INSTANTIATE_TEST_SUITE_P(
    Telnet, ModemControlTest,
    ::testing::Values(ModemControlCase{"a_dtr_on_from_none", 0x00, R::kDtrOn, 0x01, 8, 12},
                      ModemControlCase{"b_dtr_off", 0x03, R::kDtrOff, 0x02, 9, 11},
                      ModemControlCase{"c_rts_on", 0x00, R::kRtsOn, 0x02, 9, 11},
                      ModemControlCase{"d_rts_off", 0x03, R::kRtsOff, 0x01, 8, 12},
                      ModemControlCase{"carrier_bit_kept", 0x07, R::kDtrOff, 0x06, 9, 11},
                      ModemControlCase{"repeat_is_idempotent", 0x01, R::kDtrOn, 0x01, 8, 12}),
    [](const auto& info) { return std::string(info.param.name); });

// 21 bytes is one short of the 22 needed, and the commands are written all or not at all.
TEST(ComPortCommands, ModemLinePairNeedsRoomForAll) {
  FixedByteBuffer<21> out;
  EXPECT_EQ(AppendModemLineCommands(0x03, out), -1);
  EXPECT_TRUE(out.Empty());
}

// Data to escape, the free room left in the buffer, how many input bytes are consumed, and what
// gets written.
struct EscapeCase {
  const char* name;
  Bytes data;
  size_t capacity;
  size_t taken;
  Bytes out;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, DoublesIacAndNeverSplitsIt) {
  const EscapeCase& c = GetParam();
  FixedByteBuffer<16> storage;
  // Fill the front so that only `capacity` bytes stay free.
  for (size_t i = 0; i < 16 - c.capacity; ++i) storage.Push(0xEE);
  // taken counts input bytes consumed, not bytes written: 'a', IAC, 'b' takes 3 and writes 4.
  EXPECT_EQ(AppendEscapedData(c.data, storage), c.taken);
  // Only the bytes after the 0xEE filler are compared.
  EXPECT_EQ(Hex(storage.Bytes().subspan(16 - c.capacity)), Hex(c.out));
}

// An IAC that would not fit together with its double is left unconsumed: with two free bytes, 'a',
// IAC takes only 1. CR LF and CR NUL pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Telnet, EscapeTest,
    ::testing::Values(EscapeCase{"plain", Seq{"ab"}, 16, 2, Seq{"ab"}},
                      EscapeCase{"iac_doubled", Seq{'a', IAC, 'b'}, 16, 3,
                                 Seq{'a', IAC, IAC, 'b'}},
                      EscapeCase{"cr_lf_and_cr_nul_unchanged", Seq{13, 10, 13, 0}, 16, 4,
                                 Seq{13, 10, 13, 0}},
                      EscapeCase{"iac_not_split_at_end", Seq{'a', IAC}, 2, 1, Seq{"a"}},
                      EscapeCase{"stops_at_capacity", Seq{"abcdef"}, 4, 4, Seq{"abcd"}},
                      EscapeCase{"no_room", Seq{IAC}, 1, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The server's reports are states: the same report twice leaves the lines as the report
// says, and the session's own status holds until the first report.
TEST(RemoteModemState, LinesFollowTheLastReport) {
  TelnetEngine engine;
  FixedByteBuffer<64> send;
  // The opening offers are sent before any report is fed in.
  ASSERT_GT(engine.SendOpeningOffers(send), 0);
  LineSettings line;
  const uint8_t session_status = kModemStatusDsr | kModemStatusCts;  // what the session set
  EXPECT_EQ(ModemStatusFromRemote(session_status, line), session_status);

  struct Step {
    uint8_t report;
    uint8_t status;
  };
  // 0x10 maps to CTS, and 0xB1 to DCD, DSR and CTS, with its low delta bit dropped; 0x00 clears
  // all three, including the bits the session had set.
  const Step steps[] = {
      {0x10, kModemStatusCts},  // CTS on
      {0x10, kModemStatusCts},  // CTS on again: still on
      {0xB1, kModemStatusDcd | kModemStatusDsr | kModemStatusCts},  // delta bit not a line
      {0x00, 0x00},
  };
  for (const Step& s : steps) {
    FixedByteBuffer<64> out;
    // Code 107 is the server's modem-state notification under RFC 2217, the client code 7 plus
    // 100.
    const Bytes in = Seq{IAC, SB, 44, 107, s.report, IAC, SE};
    engine.Receive(in, line, out, send);
    EXPECT_EQ(ModemStatusFromRemote(session_status, line), s.status)
        << "after report " << int(s.report);
  }
}

}  // namespace
}  // namespace orvi::telnet::test
