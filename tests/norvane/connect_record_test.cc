// ConnectRecord: bounded setters, the long-element extension and the effective values the
// library connects with.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "contracts/connect_record.h"
#include "contracts/norvane_types.h"

namespace orvi {
namespace {

// Every byte outside [offset, offset + size) must still be zero.
void ExpectZeroOutside(const ConnectRecord& r, size_t offset, size_t size) {
  // Reads the record as raw bytes. ASSERT_EQ leaves this helper at the first stray byte, so a
  // faulty setter reports one offset and not a run of them.
  const auto* p = reinterpret_cast<const uint8_t*>(&r);
  for (size_t i = 0; i < sizeof r; ++i) {
    if (i >= offset && i < offset + size) continue;
    ASSERT_EQ(p[i], 0) << "byte 0x" << std::hex << i;
  }
}

// Each case pairs a setter with its slot's offset and size. A slot of N bytes keeps at most N-1
// characters plus a NUL, so the 8-byte protocol slot turns "ABCDEFGHIJ" into "ABCDEFG" and the
// setter returns false. The setter must write nothing outside its own slot.
TEST(ConnectRecord, SettersStayInTheirSlotAndTerminate) {
  struct Case {
    const char* name;
    bool (*set)(ConnectRecord&, std::string_view);
    size_t offset;
    size_t size;
    std::string text;
    std::string stored;
    bool fitted;
  };
  const std::string s48(48, 'S');
  const Case cases[] = {
      {"protocol fits", [](ConnectRecord& r, std::string_view s) { return r.SetProtocolName(s); },
       0x04, 8, "Telnet", "Telnet", true},
      {"protocol cut to 7", [](ConnectRecord& r, std::string_view s) { return r.SetProtocolName(s); },
       0x04, 8, "ABCDEFGHIJ", "ABCDEFG", false},
      {"server 48 fits", [](ConnectRecord& r, std::string_view s) { return r.SetServerName(s); },
       0x13, 49, s48, s48, true},
      {"server 49 cut", [](ConnectRecord& r, std::string_view s) { return r.SetServerName(s); },
       0x13, 49, s48 + "X", s48, false},
      {"login 16 fits", [](ConnectRecord& r, std::string_view s) { return r.SetLoginName(s); },
       0x99, 17, "0123456789abcdef", "0123456789abcdef", true},
      {"password 17 cut", [](ConnectRecord& r, std::string_view s) { return r.SetPassword(s); },
       0xAA, 17, "0123456789abcdefg", "0123456789abcdef", false},
      {"login prompt", [](ConnectRecord& r, std::string_view s) { return r.SetLoginPrompt(s); },
       0xBB, 17, "Login:", "Login:", true},
      {"password prompt",
       [](ConnectRecord& r, std::string_view s) { return r.SetPasswordPrompt(s); }, 0xCC, 17,
       "Password:", "Password:", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from a zeroed record lets ExpectZeroOutside catch any byte written past the slot.
    ConnectRecord r = ZeroConnectRecord();
    EXPECT_EQ(c.set(r, c.text), c.fitted);
    const char* slot = reinterpret_cast<const char*>(&r) + c.offset;
    // std::string(slot) reads up to the first NUL, and the next check proves that NUL lies inside
    // the slot.
    EXPECT_EQ(std::string(slot), c.stored);
    EXPECT_EQ(slot[c.size - 1], '\0');
    ExpectZeroOutside(r, c.offset, c.size);
  }
}

// After a shorter value replaces a longer one, the old tail must be cleared, not just cut off by a
// NUL after "AB". Checking only 2 bytes as allowed proves the rest of the slot went back to zero.
TEST(ConnectRecord, SetterClearsWhatALongerValueLeft) {
  ConnectRecord r = ZeroConnectRecord();
  r.SetServerName("LONGSERVERNAME");
  r.SetServerName("AB");
  EXPECT_EQ(r.ServerName(), "AB");
  ExpectZeroOutside(r, 0x13, 2);
}

// All five port bytes hold '7' with no terminator, and the next field is made nonzero. PortText
// must still stop at the slot's end and give exactly five characters.
TEST(ConnectRecord, SlotTextStopsAtTheSlotEndOfAnUnterminatedSlot) {
  ConnectRecord r = ZeroConnectRecord();
  std::memset(r.port_text, '7', sizeof r.port_text);
  r.auth_flag = '1';
  EXPECT_EQ(r.PortText(), "77777");
}

// EffectivePort uses the 16-bit extension port only when ext_version is exactly 1 and that port is
// nonzero. Otherwise it parses the classic text. Text that is empty or not all digits gives 0.
TEST(ConnectRecord, EffectivePortPrefersTheExtension) {
  struct Case {
    const char* name;
    const char* text;  // written raw into the 5-byte slot
    uint8_t ext_version;
    uint16_t ext_port;
    uint16_t expected;
  };
  const Case cases[] = {
      {"text only", "599", 0, 0, 599},
      {"4 digits", "9999", 0, 0, 9999},
      {"extension wins", "599", 1, 40001, 40001},
      {"extension 0 takes the text", "2323", 1, 0, 2323},
      {"extension ignored without version", "23", 0, 40001, 23},
      {"unknown extension version", "23", 2, 40001, 23},
      {"not a number", "12a", 0, 0, 0},
      {"empty", "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectRecord r = ZeroConnectRecord();
    std::strncpy(r.port_text, c.text, sizeof r.port_text - 1);
    r.ext_version = c.ext_version;
    // ext_port is stored low byte first. For example, 40001 is 0x9C41, which is written as 0x41
    // then 0x9C.
    r.ext_port[0] = static_cast<uint8_t>(c.ext_port & 0xFF);
    r.ext_port[1] = static_cast<uint8_t>(c.ext_port >> 8);
    EXPECT_EQ(r.EffectivePort(), c.expected);
  }
}

// The classic slot keeps only four digits, so "65535" is cut to "6553" while the extension carries
// the full port with ext_version 1. Every valid nonzero port sets the extension, even "599", which
// fits. "65536" is no port, so no extension is written and EffectivePort falls back to the cut
// text, giving 6553. "0" and non-numeric text set no extension. ext_zero must stay zero in all
// cases.
TEST(ConnectRecord, SetPortTextCarriesFiveDigitPortsInTheExtension) {
  struct Case {
    const char* text;
    const char* classic;
    bool fitted;
    uint16_t effective;
    uint8_t ext_version;
  };
  const Case cases[] = {
      {"599", "599", true, 599, 1},
      {"65535", "6553", false, 65535, 1},
      {"65536", "6553", false, 6553, 0},  // not a port: only the cut text remains
      {"0", "0", true, 0, 0},
      {"telnet", "teln", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ConnectRecord r = ZeroConnectRecord();
    EXPECT_EQ(r.SetPortText(c.text), c.fitted);
    EXPECT_EQ(r.PortText(), c.classic);
    EXPECT_EQ(r.EffectivePort(), c.effective);
    EXPECT_EQ(r.ext_version, c.ext_version);
    EXPECT_EQ(r.ext_zero, 0);
  }
}

// Names too long for their classic slots are cut there. The general slot keeps 8 characters and
// the specific slot keeps 15, while the full text goes to the extension. The effective getters
// return the full form.
TEST(ConnectRecord, LineNamesKeepTheirFullFormInTheExtension) {
  ConnectRecord r = ZeroConnectRecord();
  EXPECT_FALSE(r.SetGeneralLine("GENERAL-NAME-16C"));
  EXPECT_FALSE(r.SetSpecificLine("SPECIFIC-NAME-16"));
  EXPECT_EQ(SlotText(r.general_line), "GENERAL-");
  EXPECT_EQ(SlotText(r.specific_line), "SPECIFIC-NAME-1");
  EXPECT_EQ(r.EffectiveGeneralLine(), "GENERAL-NAME-16C");
  EXPECT_EQ(r.EffectiveSpecificLine(), "SPECIFIC-NAME-16");
  // These positions are checked as raw offsets in the record. Setting the long names must put 1 at
  // byte 0x4E and leave 0x4F and 0x74 through 0x7F zero.
  const auto* p = reinterpret_cast<const uint8_t*>(&r);
  for (size_t i = 0x74; i < 0x80; ++i) EXPECT_EQ(p[i], 0) << i;
  EXPECT_EQ(p[0x4F], 0);
  EXPECT_EQ(p[0x4E], 1);
}

// With ext_version 0 the classic names are used. With version 1 but an empty extension name, the
// classic name still serves. Once the extension name has text, it wins.
TEST(ConnectRecord, ClassicLineNamesServeWhenTheExtensionIsAbsentOrEmpty) {
  ConnectRecord r = ZeroConnectRecord();
  std::strcpy(r.general_line, "GEN");
  std::strcpy(r.specific_line, "SPEC");
  EXPECT_EQ(r.EffectiveGeneralLine(), "GEN");
  r.ext_version = 1;  // extension announced but its names left empty
  EXPECT_EQ(r.EffectiveSpecificLine(), "SPEC");
  std::strcpy(r.ext_specific_line, "SPECIFIC-LONGER");
  EXPECT_EQ(r.EffectiveSpecificLine(), "SPECIFIC-LONGER");
}

// Only the terminating results map to session texts. The flow and modem status results (-23 to
// -25), zero and positive byte counts all give an empty string.
TEST(NorvaneTypes, ReceiveErrorReasonsAreTheSessionTexts) {
  const std::pair<int, const char*> table[] = {
      {-1, "Network Failure"},        {-8, "Normal Termination"},
      {-9, "Supervisor Disconnect"},  {-10, "Idle Time Out"},
      {-11, "Abnormal Termination"},  {-12, "Bad Packet"},
      {-23, ""}, {-24, ""}, {-25, ""}, {0, ""}, {5, ""},
  };
  for (const auto& [code, text] : table) EXPECT_EQ(QenReceiveErrorReason(code), text) << code;
}

}  // namespace
}  // namespace orvi
