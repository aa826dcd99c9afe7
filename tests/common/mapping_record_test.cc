/*
 * Tests the byte form of a mapping record. BuildMappingRecord writes the record's fields as
 * NUL-terminated elements in a fixed order, adds two extra zeros, and returns the length written
 * into a zeroed MappingRecordData. ParseMappingRecord reads elements back within a scan limit, for
 * either the console or the service. It clears the record first, returns how many elements it
 * took, and can set one truncation bit per element index. The tests check round trips, size
 * limits, cut and missing elements, and the unset-marker helpers.
 */
#include "common/mapping_record.h"

#include <gtest/gtest.h>

#include <string>

#include "common/unset_marker.h"
#include "tests/common/bytes.h"

namespace orvi::common {
namespace {

using testing::operator""_b;
using testing::Span;
using testing::Str;

// Fields are listed in element order, from the network at 0 to the specific line at 11, which the
// truncation bits below index. Each SetField is expected to succeed, so a value too long for its
// slot fails the test here.
MappingRecord Record(const char* network, const char* protocol, const char* port, char auth,
                     const char* prompt, const char* pw_prompt, const char* login,
                     const char* password, char kind, const char* server, const char* general,
                     const char* specific) {
  MappingRecord r;
  EXPECT_TRUE(SetField(r.network, network));
  EXPECT_TRUE(SetField(r.protocol, protocol));
  EXPECT_TRUE(SetField(r.port_number, port));
  r.auth_flag = auth;
  EXPECT_TRUE(SetField(r.login_prompt, prompt));
  EXPECT_TRUE(SetField(r.password_prompt, pw_prompt));
  EXPECT_TRUE(SetField(r.login_name, login));
  EXPECT_TRUE(SetField(r.password, password));
  r.map_kind = kind;
  EXPECT_TRUE(SetField(r.server_name, server));
  EXPECT_TRUE(SetField(r.general_line, general));
  EXPECT_TRUE(SetField(r.specific_line, specific));
  return r;
}

// Compares string slots by content, ignoring any bytes past the terminator.
void ExpectSame(const MappingRecord& a, const MappingRecord& b) {
  EXPECT_STREQ(a.network, b.network);
  EXPECT_STREQ(a.protocol, b.protocol);
  EXPECT_STREQ(a.port_number, b.port_number);
  EXPECT_EQ(a.auth_flag, b.auth_flag);
  EXPECT_STREQ(a.login_prompt, b.login_prompt);
  EXPECT_STREQ(a.password_prompt, b.password_prompt);
  EXPECT_STREQ(a.login_name, b.login_name);
  EXPECT_STREQ(a.password, b.password);
  EXPECT_EQ(a.map_kind, b.map_kind);
  EXPECT_STREQ(a.server_name, b.server_name);
  EXPECT_STREQ(a.general_line, b.general_line);
  EXPECT_STREQ(a.specific_line, b.specific_line);
}

// One round-trip case: the record to build and the exact bytes it must produce.
struct BuildCase {
  const char* name;
  MappingRecord record;
  std::string bytes;  // the written data, exactly `length` bytes
};

// Literals are split before digits because "\0" followed by a digit would be read as a longer
// octal escape. Each case ends with its last element's NUL and then two more zeros.
const BuildCase kBuildCases[] = {
    {"SpecificLine",
     Record("IP", "Telnet", "2001", '0', "login:", "Password:", "joe", "pw", '1', "agsrv", "gen",
            "line7"),
     "IP\0Telnet\0" "2001\0" "0\0login:\0Password:\0joe\0pw\0" "1\0agsrv\0gen\0line7\0\0\0"_b},
    {"Wildcard",
     Record("ANY", "Raw", "4000", '1', kUnsetText, kUnsetText, kUnsetText, kUnsetText, '3',
            "AB??????", "????????", "??????????????"),
     "ANY\0Raw\0" "4000\0" "1\0????????\0????????\0????????\0????????\0" "3\0AB??????\0????????\0??????????????\0\0\0"_b},
    // A direct record ends after the server name, whatever the line slots hold.
    {"DirectHasTenElements",
     Record("IP", "Raw", "23", '1', kUnsetText, kUnsetText, "u", "p", '2', "10.0.0.7", "stale",
            "stale"),
     "IP\0Raw\0" "23\0" "1\0????????\0????????\0u\0p\0" "2\0" "10.0.0.7\0\0\0"_b},
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class BuildTable : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildTable, WritesElementsThenTwoZerosAndReadsBack) {
  const BuildCase& c = GetParam();
  MappingRecordData data;
  ASSERT_EQ(BuildMappingRecord(c.record, &data), static_cast<int>(c.bytes.size()));
  EXPECT_EQ(data.length, c.bytes.size());
  EXPECT_EQ(Str(std::span(data.bytes, data.length)), c.bytes);
  // Bytes past the length must stay zero up to the buffer's full size.
  for (size_t i = data.length; i < kMappingRecordBytes; ++i) ASSERT_EQ(data.bytes[i], 0) << i;

  for (MappingReader reader : {MappingReader::kConsole, MappingReader::kService}) {
    MappingRecord back;
    // Both readers parse the built bytes with the standard scan limit.
    ParseMappingRecord(data.bytes, kMappingRecordScanBytes, reader, &back);
    MappingRecord expect = c.record;
    // A direct record has no line elements, so the parse leaves both line names empty, whatever
    // the source record held.
    if (c.record.map_kind == kMapKindDirect) {
      expect.general_line[0] = '\0';
      expect.specific_line[0] = '\0';
    }
    ExpectSame(back, expect);
  }
}

INSTANTIATE_TEST_SUITE_P(MappingRecord, BuildTable, ::testing::ValuesIn(kBuildCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MappingRecordBuild, LongestRecordOfTheDataModelTakes150Bytes) {
  const std::string s16(16, 's');
  const MappingRecord r = Record("ANY", "Telnet", "65535", '0', s16.c_str(), s16.c_str(),
                                 s16.c_str(), s16.c_str(), '3', std::string(24, 'v').c_str(),
                                 s16.c_str(), s16.c_str());
  MappingRecordData data;
  // The total is 150 bytes. Network, protocol, port and flag take 4 + 7 + 6 + 2, the four
  // 16-character credentials take 68, and the kind takes 2. The 24-character server takes 25, the
  // two line names take 34, and the closing zeros take 2.
  EXPECT_EQ(BuildMappingRecord(r, &data), 150);
}

TEST(MappingRecordBuild, RefusesASlotWithoutTerminator) {
  MappingRecord r = Record("IP", "Raw", "1", '1', "a", "b", "c", "d", '1', "s", "g", "p");
  // Filling the password slot with 'x' removes its terminator, so the build returns -1.
  std::fill(std::begin(r.password), std::end(r.password), 'x');
  MappingRecordData data;
  EXPECT_EQ(BuildMappingRecord(r, &data), -1);
}

TEST(MappingRecordParse, DirectRecordLineNamesDependOnTheReader) {
  // Written by hand with twelve elements and map kind '2': the service never takes 10 and 11.
  const std::string bytes = "IP\0Raw\0" "23\0" "1\0a\0b\0c\0d\0" "2\0host\0gen\0line7\0\0\0"_b;
  MappingRecord console, service;
  // The console takes all 12 elements even with kind '2'. The service stops at 10 and leaves the
  // line names empty.
  EXPECT_EQ(ParseMappingRecord(Span(bytes), 250, MappingReader::kConsole, &console), 12);
  EXPECT_EQ(ParseMappingRecord(Span(bytes), 250, MappingReader::kService, &service), 10);
  EXPECT_STREQ(console.general_line, "gen");
  EXPECT_STREQ(console.specific_line, "line7");
  EXPECT_STREQ(service.general_line, "");
  EXPECT_STREQ(service.specific_line, "");
  EXPECT_EQ(service.map_kind, kMapKindDirect);
  EXPECT_STREQ(service.server_name, "host");
}

TEST(MappingRecordParse, ScanLimitDecidesWhetherTheLastElementsAreSeen) {
  // Elements 0 to 9 fill 205 bytes (padding in the server name that the slot cuts), so the
  // line names lie past a 200-byte scan but inside 250.
  const std::string head = "IP\0Raw\0" "23\0" "1\0a\0b\0c\0d\0" "1\0"_b;
  // The head is 22 bytes, so the server name is 182 'S' plus a NUL, ending at byte 205.
  const std::string server = std::string(205 - head.size() - 1, 'S') + "\0"_b;
  const std::string bytes = head + server + "gen\0line7\0\0\0"_b;
  ASSERT_EQ(head.size() + server.size(), 205u);
  for (auto [limit, elements, general] :
       {std::tuple{250u, 12, "gen"}, std::tuple{200u, 9, ""}, std::tuple{206u, 10, ""}}) {
    MappingRecord r;
    uint32_t truncated = 0;
    EXPECT_EQ(ParseMappingRecord(Span(bytes), limit, MappingReader::kConsole, &r, &truncated),
              elements)
        << limit;
    EXPECT_STREQ(r.general_line, general) << limit;
    // Bit 9 marks the server name as cut to its slot. It is set only when that element was taken,
    // since 182 characters are more than the slot holds.
    EXPECT_EQ(truncated & (1u << 9), elements >= 10 ? 1u << 9 : 0u) << limit;
  }
}

TEST(MappingRecordParse, RecordWithoutFinalZerosLosesItsLastElement) {
  const std::string bytes = "IP\0Raw\0" "23\0" "1\0a\0b\0c\0d\0" "1\0srv\0gen\0line7"_b;
  MappingRecord r;
  // The unterminated "line7" is not counted, which gives 11 elements and an empty specific line.
  EXPECT_EQ(ParseMappingRecord(Span(bytes), 250, MappingReader::kConsole, &r), 11);
  EXPECT_STREQ(r.general_line, "gen");
  EXPECT_STREQ(r.specific_line, "");
}

TEST(MappingRecordParse, OverlongCredentialIsCutAndFlagged) {
  const std::string bytes =
      "IP\0Raw\0" "23\0" "0\0a\0b\0c\0" "0123456789abcdefXYZ\0" "1\0srv\0g\0s\0\0\0"_b;
  MappingRecord r;
  uint32_t truncated = 0;
  EXPECT_EQ(ParseMappingRecord(Span(bytes), 250, MappingReader::kService, &r, &truncated), 12);
  EXPECT_STREQ(r.password, "0123456789abcdef");
  // Only bit 7, the password, is set; the elements after it still parse in place.
  EXPECT_EQ(truncated, 1u << 7);
  EXPECT_STREQ(r.server_name, "srv");
}

TEST(MappingRecordParse, ParseClearsWhatTheRecordHeldBefore) {
  MappingRecord r = Record("IPX", "QEN", "599", '0', "a", "b", "c", "d", '1', "old", "g", "s");
  // Only one element is read, and every later field is cleared rather than kept from before.
  EXPECT_EQ(ParseMappingRecord(Span("IP\0"_b), 250, MappingReader::kConsole, &r), 1);
  EXPECT_STREQ(r.network, "IP");
  EXPECT_STREQ(r.server_name, "");
  EXPECT_EQ(r.map_kind, '\0');
}

struct UnsetCase {
  const char* text;
  bool unset;
};

TEST(UnsetMarker, QuestionMarkAnywhereMeansUnset) {
  const UnsetCase cases[] = {{"????????", true}, {"????????????????", true}, {"ab?c", true},
                             {"?", true},        {"secret", false},         {"", false}};
  for (const UnsetCase& c : cases) {
    // A single '?' anywhere counts as unset, and ShownText shows unset text as empty. The empty
    // string itself is not unset.
    EXPECT_EQ(IsUnset(c.text), c.unset) << c.text;
    EXPECT_EQ(ShownText(c.text), c.unset ? "" : c.text) << c.text;
  }
  // StoredText swaps an empty value for the given marker and keeps any other text.
  EXPECT_EQ(StoredText("", kUnsetText), "????????");
  EXPECT_EQ(StoredText("", kUnsetTextLong), "????????????????");
  EXPECT_EQ(StoredText("joe", kUnsetText), "joe");
}

TEST(UnsetMarker, StoredPasswordsReadBackUnset) {
  for (const char* password : {"????????", "ab?c"}) {
    MappingRecord r = Record("IP", "Telnet", "23", '0', "l:", "p:", "joe", password, '1', "s", "g",
                             "p");
    MappingRecordData data;
    ASSERT_GT(BuildMappingRecord(r, &data), 0);
    MappingRecord back;
    ParseMappingRecord(data.bytes, 250, MappingReader::kService, &back);
    // A password holding a '?' survives the round trip and still reads as unset, while the plain
    // login name does not.
    EXPECT_TRUE(IsUnset(back.password)) << password;
    EXPECT_FALSE(IsUnset(back.login_name));
  }
}

}  // namespace
}  // namespace orvi::common
