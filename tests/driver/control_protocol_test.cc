// The control socket's texts, the pty's packets, and the status lines shown to users.

#include "driver/orvidriver/control_protocol.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <string>
#include <vector>

#include "driver/orvidriver/port_access.h"
#include "driver/orvidriver/pty_packet.h"
#include "driver/orvidriver/status_text.h"

namespace orvi::driver {
namespace {

// Fields a verb does not carry keep the defaults shown in each row: empty port, kSet, mask 0, 8
// data bits and parity 0. Each parsed request is then formatted and parsed again.
TEST(ControlRequest, ParsesEveryVerb) {
  struct Case {
    const char* text;
    ControlVerb verb;
    const char* port;
    ModemOp op;
    uint32_t mask;
    uint8_t data_bits;
    uint8_t parity;
  };
  // Masks are hex, so "WAIT 1e0" gives 0x1E0. "EXCL 1" and "EXCL 0" differ only in the exclusive
  // setting, which only the round trip compares.
  const Case cases[] = {
      {"STATUS", ControlVerb::kStatus, "", ModemOp::kSet, 0, 8, 0},
      {"STATUS COM5", ControlVerb::kStatus, "COM5", ModemOp::kSet, 0, 8, 0},
      {"MODEM SET 6", ControlVerb::kModem, "", ModemOp::kSet, 6, 8, 0},
      {"MODEM BIS 2", ControlVerb::kModem, "", ModemOp::kBis, 2, 8, 0},
      {"MODEM BIC 4", ControlVerb::kModem, "", ModemOp::kBic, 4, 8, 0},
      {"FORMAT 7 2", ControlVerb::kFormat, "", ModemOp::kSet, 0, 7, 2},
      {"FORMAT 5 4", ControlVerb::kFormat, "", ModemOp::kSet, 0, 5, 4},
      {"WAIT 1e0", ControlVerb::kWait, "", ModemOp::kSet, 0x1E0, 8, 0},
      {"OPEN", ControlVerb::kOpen, "", ModemOp::kSet, 0, 8, 0},
      {"EXCL 1", ControlVerb::kExclusive, "", ModemOp::kSet, 0, 8, 0},
      {"EXCL 0", ControlVerb::kExclusive, "", ModemOp::kSet, 0, 8, 0},
  };
  for (const auto& c : cases) {
    ControlRequest r;
    ASSERT_EQ(ParseControlRequest(c.text, &r), 0) << c.text;
    EXPECT_EQ(r.verb, c.verb) << c.text;
    EXPECT_STREQ(r.port, c.port) << c.text;
    EXPECT_EQ(r.op, c.op) << c.text;
    EXPECT_EQ(r.mask, c.mask) << c.text;
    EXPECT_EQ(r.data_bits, c.data_bits) << c.text;
    EXPECT_EQ(r.parity, c.parity) << c.text;
    // What the client writes is what the server reads.
    char again[kControlMessageMax];
    // A positive return means the text was written.
    ASSERT_GT(FormatControlRequest(r, again), 0);
    ControlRequest back;
    ASSERT_EQ(ParseControlRequest(again, &back), 0) << again;
    EXPECT_EQ(back.verb, r.verb);
    EXPECT_EQ(back.mask, r.mask);
    // The round trip compares verb, mask, exclusive and port, but not op, data bits or parity.
    EXPECT_EQ(back.exclusive, r.exclusive);
    EXPECT_STREQ(back.port, r.port);
  }
}

// Every text here must be refused with -1, whatever it gets wrong.
TEST(ControlRequest, RefusesMalformedText) {
  const char* bad[] = {
      "",
      "status",                    // verbs are upper case
      "STATUS COM5 COM6",          // extra word
      "STATUS  COM5",              // empty word
      "STATUS COM1234567890123456",  // longer than a port name can be
      "MODEM SET",                 // no mask
      "MODEM TOGGLE 2",            // unknown operation
      "MODEM SET 2x",              // not hex
      "MODEM SET 123456789ab",     // too long a number
      "FORMAT 4 0",                // data bits below 5
      "FORMAT 9 0",                // above 8
      "FORMAT 8 5",                // no such parity
      "FORMAT 8",                  // missing parity
      "WAIT",                      // no mask
      "OPEN COM5",                 // the port is the passed descriptor's
      "EXCL",                      // no setting
      "EXCL 2",                    // neither on nor off
      "STATUS\nCOM5",              // control character
      "HELLO",
  };
  for (const char* text : bad) {
    ControlRequest r;
    EXPECT_EQ(ParseControlRequest(text, &r), -1) << '"' << text << '"';
  }
}

// The exact text fixes the order of the fields. modem is two lowercase hex digits, and format is
// data bits, stop code and parity. from_line is 2^32, one more than a 32-bit count can hold, so
// 64-bit byte counts must survive the round trip.
TEST(PortReport, RoundTripsAndShowsNoStatusOutsideASession) {
  PortReport r;
  std::snprintf(r.port, sizeof r.port, "COM5");
  std::snprintf(r.pts, sizeof r.pts, "/dev/pts/7");
  std::snprintf(r.session, sizeof r.session, "connected");
  r.has_modem_status = true;
  r.modem_status = 0xB0;
  r.dtr = true;
  r.rts = false;
  r.baud = 115200;
  r.data_bits = 7;
  r.stop_code = 1;
  r.parity = 2;
  r.format_override = true;
  r.bytes_to_line = 12;
  r.bytes_from_line = 4294967296ull;
  char text[kControlMessageMax];
  ASSERT_GT(FormatPortReport(r, text), 0);
  EXPECT_STREQ(text,
               "OK port=COM5 pts=/dev/pts/7 session=connected modem=b0 dtr=1 rts=0 baud=115200 "
               "format=7,1,2 override=1 to_line=12 from_line=4294967296");
  PortReport back;
  ASSERT_EQ(ParsePortReport(text, &back), 0);
  EXPECT_STREQ(back.port, "COM5");
  EXPECT_STREQ(back.pts, "/dev/pts/7");
  EXPECT_TRUE(back.has_modem_status);
  EXPECT_EQ(back.modem_status, 0xB0);
  EXPECT_TRUE(back.dtr);
  EXPECT_FALSE(back.rts);
  EXPECT_EQ(back.baud, 115200u);
  EXPECT_EQ(back.data_bits, 7);
  EXPECT_EQ(back.stop_code, 1);
  EXPECT_EQ(back.parity, 2);
  EXPECT_TRUE(back.format_override);
  EXPECT_EQ(back.bytes_to_line, 12u);
  EXPECT_EQ(back.bytes_from_line, 4294967296ull);

  // A report with only the session set formats without modem status, and parsing it gives
  // has_modem_status false.
  PortReport idle;
  std::snprintf(idle.session, sizeof idle.session, "idle");
  ASSERT_GT(FormatPortReport(idle, text), 0);
  ASSERT_EQ(ParsePortReport(text, &back), 0) << text;
  EXPECT_FALSE(back.has_modem_status);
  EXPECT_STREQ(back.session, "idle");
}

// A report needs every field, in order, and nothing more. The refusals are: a line cut short after
// format, an extra key, a non-numeric count, modem=100 (three hex digits, more than a byte),
// dtr=2, a two-part format, 4 data bits, and port repeated where pts belongs.
TEST(PortReport, RefusesWhatIsNotAReport) {
  const char* bad[] = {
      "ERR no such port",
      "OK",
      "OK port=COM5 pts=- session=idle modem=- dtr=1 rts=0 baud=0 format=8,0,0",  // short
      "OK port=COM5 pts=- session=idle modem=- dtr=1 rts=0 baud=0 format=8,0,0 override=0 to_line=0 "
      "from_line=0 x=1",
      "OK port=COM5 pts=- session=idle modem=- dtr=1 rts=0 baud=0 format=8,0,0 override=0 to_line=0 "
      "from_line=1x",
      "OK port=COM5 pts=- session=idle modem=100 dtr=1 rts=0 baud=0 format=8,0,0 override=0 to_line=0 from_line=0",
      "OK port=COM5 pts=- session=idle modem=- dtr=2 rts=0 baud=0 format=8,0,0 override=0 to_line=0 from_line=0",
      "OK port=COM5 pts=- session=idle modem=- dtr=1 rts=0 baud=0 format=8,0 override=0 to_line=0 from_line=0",
      "OK port=COM5 pts=- session=idle modem=- dtr=1 rts=0 baud=0 format=4,0,0 override=0",
      "OK port=COM5 port=COM6 session=idle modem=- dtr=1 rts=0 baud=0 format=8,0,0 override=0 to_line=0 from_line=0",
  };
  for (const char* text : bad) {
    PortReport r;
    EXPECT_EQ(ParsePortReport(text, &r), -1) << text;
  }
}

// The two parsers refuse each other's texts, so a summary can never be read as a full report.
TEST(PortSummary, RoundTripsAndIsNeverTakenForAReport) {
  PortSummary in;
  std::snprintf(in.port, sizeof in.port, "COM5");
  in.in_use = true;
  char text[kControlMessageMax];
  ASSERT_GT(FormatPortSummary(in, text), 0);
  EXPECT_STREQ(text, "OK port=COM5 in_use=1");
  PortSummary out;
  ASSERT_EQ(ParsePortSummary(text, &out), 0);
  EXPECT_STREQ(out.port, "COM5");
  EXPECT_TRUE(out.in_use);
  // The preload library reads reports only: a summary is none, and a report is no summary.
  PortReport report;
  EXPECT_EQ(ParsePortReport(text, &report), -1);
  char full[kControlMessageMax];
  // A default-constructed report still formats, which gives a full report text for the
  // cross-check.
  ASSERT_GT(FormatPortReport(report, full), 0);
  EXPECT_EQ(ParsePortSummary(full, &out), -1);
  // Refused summaries: a missing in_use, the value 2, an ERR prefix, the keys reversed, and an
  // extra key.
  for (const char* bad : {"OK port=COM5", "OK port=COM5 in_use=2", "ERR port=COM5 in_use=1",
                          "OK in_use=1 port=COM5", "OK port=COM5 in_use=1 x=1"}) {
    EXPECT_EQ(ParsePortSummary(bad, &out), -1) << bad;
  }
}

// The kernel's read-and-write check on a pty for a peer: the first class that matches decides.
TEST(PortAccess, ReadWriteAsTheKernelDecides) {
  // The user is uid 1000, gid 1000, with supplementary group 20. root copies it with uid 0.
  // unknown stays default-constructed and is refused even at 0666.
  PeerCredentials user;
  user.known = true;
  user.uid = 1000;
  user.gid = 1000;
  user.groups = {20};
  PeerCredentials root = user;
  root.uid = 0;
  PeerCredentials unknown;
  struct Row {
    const char* what;
    const PeerCredentials& peer;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool may;
  };
  // Only the first matching class is read. Owner 1000 with mode 0066 is refused although the group
  // has rw. Mode 0620 for a group member gives group bits 2, write only, and so no access.
  const Row rows[] = {
      {"root, whatever the mode", root, 5, 5, 0000, true},
      {"owner with rw", user, 1000, 5, 0600, true},
      {"owner with w only", user, 1000, 5, 0266, false},
      {"owner without rights though the group has them", user, 1000, 20, 0066, false},
      {"member of the node's group by a supplementary group", user, 5, 20, 0660, true},
      {"member by the primary group", user, 5, 1000, 0060, true},
      {"member with w only (group tty)", user, 5, 20, 0620, false},
      {"member without rights though others have them", user, 5, 20, 0606, false},
      {"other with rw", user, 5, 5, 0666, true},
      {"other with w only", user, 5, 5, 0662, false},
      {"a peer the socket did not name", unknown, 5, 5, 0666, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(MayReadWrite(row.peer, row.owner, row.group, row.mode), row.may) << row.what;
  }
  // Only O_RDWR as the access mode counts. O_PATH with O_RDWR still does not.
  EXPECT_TRUE(FlagsReadWrite(O_RDWR | O_NONBLOCK));
  EXPECT_FALSE(FlagsReadWrite(O_RDONLY));
  EXPECT_FALSE(FlagsReadWrite(O_WRONLY));
  EXPECT_FALSE(FlagsReadWrite(O_PATH));
  EXPECT_FALSE(FlagsReadWrite(O_PATH | O_RDWR));
}

// Each upper-nibble bit of the status byte maps to one line: 0x10 to CTS, 0x20 to DSR, 0x40 to RNG
// and 0x80 to CD. So 0xF0 sets all four.
TEST(ModemBits, StatusByteToTiocm) {
  struct Case {
    uint8_t status;
    int tiocm;
  };
  const Case cases[] = {
      {0x00, 0},
      {0x10, TIOCM_CTS},
      {0x20, TIOCM_DSR},
      {0x40, TIOCM_RNG},
      {0x80, TIOCM_CD},
      {0xF0, TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CD},
      {0x0F, 0},  // the lower half carries nothing
  };
  for (const auto& c : cases) EXPECT_EQ(TiocmFromModemStatus(c.status), c.tiocm) << int(c.status);

  // DTR and RTS come from the report's own flags. Status bits are used only with has_modem_status,
  // so 0x30 with DTR gives CTS|DSR|DTR. Dropping the status and setting RTS gives DTR|RTS.
  PortReport r;
  r.has_modem_status = true;
  r.modem_status = 0x30;
  r.dtr = true;
  EXPECT_EQ(TiocmFromReport(r), TIOCM_CTS | TIOCM_DSR | TIOCM_DTR);
  r.has_modem_status = false;
  r.rts = true;
  EXPECT_EQ(TiocmFromReport(r), TIOCM_DTR | TIOCM_RTS);
}

// A wait ends only when a watched input line differs between the two bytes. 0x20 to 0x60 turns on
// only 0x40 (RI), so a CTS wait goes on.
TEST(ModemBits, WaitEndsOnlyForAChangeOfAWatchedLine) {
  struct Case {
    uint32_t mask;
    uint8_t from, to;
    bool ends;
  };
  const Case cases[] = {
      {TIOCM_CTS, 0x20, 0x30, true},    // CTS on
      {TIOCM_CTS, 0x30, 0x20, true},    // CTS off
      {TIOCM_CTS, 0x20, 0x60, false},   // RI only
      {TIOCM_CTS, 0x30, 0x30, false},   // nothing changed
      {TIOCM_CD | TIOCM_RNG, 0x20, 0xA0, true},
      {TIOCM_DSR, 0x20, 0x00, true},
      {TIOCM_DTR | TIOCM_RTS, 0x00, 0xF0, false},  // outputs are never waited for
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ModemChangeMatches(c.mask, c.from, c.to), c.ends)
        << std::hex << c.mask << " " << int(c.from) << "->" << int(c.to);
  }
}

// kSet writes both outputs from the mask, so 0 clears both. kBis sets the masked outputs and kBic
// clears them. Bits that are not outputs, such as CTS and CD, change nothing.
TEST(ModemBits, SetBisBicOnDtrAndRts) {
  struct Case {
    ModemOp op;
    uint32_t mask;
    bool dtr_before, rts_before, dtr_after, rts_after;
  };
  const Case cases[] = {
      {ModemOp::kSet, 0, true, true, false, false},
      {ModemOp::kSet, TIOCM_DTR, false, true, true, false},
      {ModemOp::kSet, TIOCM_RTS | TIOCM_CTS, true, false, false, true},  // CTS is no output
      {ModemOp::kBis, TIOCM_RTS, false, false, false, true},
      {ModemOp::kBis, TIOCM_DTR | TIOCM_RTS, false, false, true, true},
      {ModemOp::kBic, TIOCM_DTR, true, true, false, true},
      {ModemOp::kBic, TIOCM_CD, true, true, true, true},
  };
  for (const auto& c : cases) {
    bool dtr = c.dtr_before, rts = c.rts_before;
    ApplyModemOp(c.op, c.mask, &dtr, &rts);
    EXPECT_EQ(dtr, c.dtr_after) << int(c.op) << " " << c.mask;
    EXPECT_EQ(rts, c.rts_after) << int(c.op) << " " << c.mask;
  }
}

// "ERR " plus "longer than eight" needs 22 bytes with the NUL, which does not fit the 8-byte
// buffer, so formatting gives -1.
TEST(ControlError, OneLineOnly) {
  char text[kControlMessageMax];
  ASSERT_GT(FormatControlError("no such port", text), 0);
  EXPECT_STREQ(text, "ERR no such port");
  EXPECT_EQ(FormatControlError("two\nlines", text), -1);
  char tiny[8];
  EXPECT_EQ(FormatControlError("longer than eight", tiny), -1);
}

// The first byte is the packet-mode status and the rest is data, so an empty read is invalid.
// TIOCPKT_DATA is 0 and sets no flag. STOP and NOSTOP set none of the three flags.
TEST(PtyPacket, StatusBytesAndData) {
  struct Case {
    std::vector<uint8_t> read;
    bool valid, termios, flush_in, flush_out;
    std::string data;
  };
  const Case cases[] = {
      {{}, false, false, false, false, ""},
      {{TIOCPKT_DATA, 'a', 'b'}, true, false, false, false, "ab"},
      {{TIOCPKT_DATA}, true, false, false, false, ""},
      {{TIOCPKT_IOCTL}, true, true, false, false, ""},
      {{TIOCPKT_IOCTL | TIOCPKT_FLUSHREAD}, true, true, true, false, ""},
      {{TIOCPKT_FLUSHWRITE}, true, false, false, true, ""},
      {{TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE}, true, false, true, true, ""},
      {{TIOCPKT_NOSTOP | TIOCPKT_IOCTL}, true, true, false, false, ""},
      {{TIOCPKT_STOP}, true, false, false, false, ""},
  };
  // The loop uses an index so that a failure names its row by number.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const PtyPacket p = ParsePtyPacket(c.read);
    EXPECT_EQ(p.valid, c.valid) << i;
    EXPECT_EQ(p.termios_changed, c.termios) << i;
    EXPECT_EQ(p.flushed_input, c.flush_in) << i;
    EXPECT_EQ(p.flushed_output, c.flush_out) << i;
    EXPECT_EQ(std::string(p.data.begin(), p.data.end()), c.data) << i;
  }
}

// Only baud is set on the line, so the text shows the default 8 data bits, no parity and 1 stop
// bit. An idle report without modem status shows "none" and no DTR/RTS line.
TEST(StatusText, ShowsTheSessionsModemStatusAndLine) {
  PortReport r;
  std::snprintf(r.port, sizeof r.port, "COM5");
  std::snprintf(r.pts, sizeof r.pts, "/dev/pts/4");
  std::snprintf(r.session, sizeof r.session, "connected");
  r.has_modem_status = true;
  r.modem_status = 0x30;
  r.dtr = true;
  r.rts = true;
  r.baud = 9600;
  // The second argument is the link path, shown before the arrow to the pty.
  const std::string text = DescribePort(r, "/x/dev/COM5");
  EXPECT_NE(text.find("COM5: /x/dev/COM5 -> /dev/pts/4\n"), std::string::npos) << text;
  EXPECT_NE(text.find("modem status: 0x30 (CTS DSR)"), std::string::npos) << text;
  EXPECT_NE(text.find("DTR on, RTS on"), std::string::npos) << text;
  EXPECT_NE(text.find("9600 bit/s, 8 data bits, no parity, 1 stop bit"), std::string::npos)
      << text;

  PortReport idle;
  std::snprintf(idle.port, sizeof idle.port, "COM7");
  std::snprintf(idle.session, sizeof idle.session, "idle");
  const std::string quiet = DescribePort(idle, "/x/dev/COM7");
  EXPECT_NE(quiet.find("modem status: none"), std::string::npos) << quiet;
  EXPECT_EQ(quiet.find("DTR"), std::string::npos) << quiet;
}

}  // namespace
}  // namespace orvi::driver
