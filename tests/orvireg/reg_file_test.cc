/*
 * Checks ParseRegFile, which reads REGEDIT4 and version 5.00 registry files into a list of
 * RegOperation records: create key, delete key, set value and delete value. Each record holds the
 * key path below the hive, the value name, the type, the stored bytes and the line it started on.
 * A file that fails to parse gives an error text, the line at fault and no operations at all.
 * Version 5.00 files may be UTF-16LE with a byte-order mark or UTF-8. Their text is turned into
 * single bytes, and characters above U+00FF are refused.
 */
#include "tools/orvireg/reg_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace orvi::orvireg {
namespace {

using namespace std::string_literals;
using Kind = RegOperation::Kind;

constexpr const char* kHead = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n";

// The key path is "K" because the hive prefix is dropped from the bracketed name.
RegOperation Set(std::string name, uint32_t type, std::string data, int line = 4) {
  return {Kind::kSetValue, "K", std::move(name), type, std::move(data), line};
}

TEST(RegFileTest, ValueLinesGiveTheirOperations) {
  struct Case {
    std::string line;
    RegOperation op;
  };
  // Quoted strings gain a final NUL. Dword text may be short or uppercase and is stored as 4
  // little-endian bytes. Hex bytes may have one digit, spaces and a trailing comma. hex(n) takes n
  // in hex, so hex(b) gives type 11, REG_QWORD. =- deletes the value and carries type 0 and no
  // data.
  const Case cases[] = {
      {R"("DosDevices"="COM5")", Set("DosDevices", reg::REG_SZ, "COM5\0"s)},
      {R"(@="default")", Set("", reg::REG_SZ, "default\0"s)},
      {R"("q\"n\\"="x\\y\"z")", Set("q\"n\\", reg::REG_SZ, "x\\y\"z\0"s)},
      {R"("empty"="")", Set("empty", reg::REG_SZ, "\0"s)},
      {"\"spaced\" = \"a b\"  ", Set("spaced", reg::REG_SZ, "a b\0"s)},
      {"\"caf\xe9\"=\"\xe9t\xe9\"", Set("caf\xe9", reg::REG_SZ, "\xe9t\xe9\0"s)},
      {"\"ConnectTime\"=dword:0000001e", Set("ConnectTime", reg::REG_DWORD, "\x1e\0\0\0"s)},
      {"\"n\"=DWORD:FFFFFFFF", Set("n", reg::REG_DWORD, "\xff\xff\xff\xff"s)},
      {"\"n\"=dword:1", Set("n", reg::REG_DWORD, "\1\0\0\0"s)},
      {"\"n\"=hex:01,ff,0", Set("n", reg::REG_BINARY, "\x01\xff\0"s)},
      {"\"n\"=hex:", Set("n", reg::REG_BINARY, "")},
      {"\"n\"=hex: 01 , 02 ,", Set("n", reg::REG_BINARY, "\1\2"s)},
      {"\"n\"=hex(7):61,00,62,00,00", Set("n", reg::REG_MULTI_SZ, "a\0b\0\0"s)},
      {"\"n\"=hex(2):25,41,25,00", Set("n", reg::REG_EXPAND_SZ, "%A%\0"s)},
      {"\"n\"=hex(b):01,00,00,00,00,00,00,80", Set("n", reg::REG_QWORD, "\1\0\0\0\0\0\0\x80"s)},
      {"\"n\"=hex(0):", Set("n", reg::REG_NONE, "")},
      {"\"n\"=HEX(99):05", Set("n", 0x99, "\5")},
      {"\"n\"=hex(1):41,00", Set("n", reg::REG_SZ, "A\0"s)},
      {"\"Gone\"=-", {Kind::kDeleteValue, "K", "Gone", 0, "", 4}},
      {"@=-", {Kind::kDeleteValue, "K", "", 0, "", 4}},
  };
  for (const Case& c : cases) {
    RegFileParse p = ParseRegFile(kHead + c.line + "\r\n");
    ASSERT_TRUE(p.ok()) << c.line << ": " << p.error;
    ASSERT_EQ(p.operations.size(), 2u) << c.line;
    EXPECT_EQ(p.operations[0], (RegOperation{Kind::kCreateKey, "K", "", 0, "", 3})) << c.line;
    EXPECT_EQ(p.operations[1], c.op) << c.line;
  }
}

TEST(RegFileTest, KeysCommentsContinuationsAndLineEnds) {
  const std::string file =
      "REGEDIT4\n"
      "; a comment\n"
      "\n"
      "[HKEY_LOCAL_MACHINE]\n"
      "@=\"root\"\n"
      "[hklm\\SYSTEM\\Ports\\]\n"
      "\"Bin\"=hex:01,02,\\\n"
      "  03,04,\\\n"
      "    05\n"
      "  ; indented comment\n"
      "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Old Stuff]\n"
      "[HKEY_LOCAL_MACHINE\\A]]\n"
      "\"after\"=dword:00000002\r\n";
  RegFileParse p = ParseRegFile(file);
  ASSERT_TRUE(p.ok()) << p.error_line << ": " << p.error;
  const std::vector<RegOperation> expected = {
      {Kind::kCreateKey, "", "", 0, "", 4},
      {Kind::kSetValue, "", "", reg::REG_SZ, "root\0"s, 5},
      {Kind::kCreateKey, "SYSTEM\\Ports", "", 0, "", 6},
      {Kind::kSetValue, "SYSTEM\\Ports", "Bin", reg::REG_BINARY, "\1\2\3\4\5", 7},
      {Kind::kDeleteKey, "SOFTWARE\\Old Stuff", "", 0, "", 11},
      {Kind::kCreateKey, "A]", "", 0, "", 12},
      {Kind::kSetValue, "A]", "after", reg::REG_DWORD, "\2\0\0\0"s, 13},
  };
  EXPECT_EQ(p.operations, expected);
}

TEST(RegFileTest, MalformedFilesNameTheLineAndGiveNoOperations) {
  struct Case {
    std::string file;
    int line;
    std::string message;  // part of the error text
  };
  const std::string h = kHead;
  const Case cases[] = {
      {"", 1, "not a registry file"},
      {"REGEDIT5\r\n[HKEY_LOCAL_MACHINE\\K]\r\n", 1, "not a registry file"},
      {"Windows Registry Editor Version 4.00\r\n", 1, "not a registry file"},
      {"REGEDIT4\r\n\"a\"=\"b\"\r\n", 2, "before the first key"},
      {h + "\"a\"=str:x\r\n", 4, "unknown value type"},
      {h + "\"a\"=hex(zz):00\r\n", 4, "type number"},
      {h + "\"a\"=hex(7)00\r\n", 4, "':' missing"},
      {h + "\"a\"=hex:0g\r\n", 4, "hex data"},
      {h + "\"a\"=hex:001\r\n", 4, "hex data"},
      {h + "\"a\"=hex:01,,02\r\n", 4, "hex data"},
      {h + "\"a\"=dword:123456789\r\n", 4, "dword"},
      {h + "\"a\"=dword:\r\n", 4, "dword"},
      {h + "\"a\"=\"open\r\n", 4, "without closing"},
      {h + "\"a\"=\"x\" junk\r\n", 4, "after the closing"},
      {h + "\"a\"=\"bad\\escape\"\r\n", 4, "escape"},
      {h + "\"a\" \"b\"\r\n", 4, "'=' missing"},
      {h + "\"a\r\n", 4, "without closing"},
      {h + "value\r\n", 4, "not a key, value or comment"},
      {h + "\"a\"=\"x\0y\"\r\n"s, 4, "NUL"},
      {h + "\"a\"=hex:01,\\\r\n", 4, "file ends inside"},
      {h + "\"a\"=hex:01,\\\r\n  02\r\nbad\r\n", 6, "not a key"},
      {"REGEDIT4\r\n[HKEY_CURRENT_USER\\X]\r\n", 2, "unknown hive"},
      {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A\\\\B]\r\n", 2, "empty key name"},
      {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\" + std::string(256, 'k') + "]\r\n", 2, "255"},
      {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\X\r\n", 2, "closing ']'"},
      {"REGEDIT4\r\n[-HKEY_LOCAL_MACHINE]\r\n", 2, "hive itself"},
      {"REGEDIT4\r\n[-HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=\"b\"\r\n", 3, "deletes"},
  };
  for (const Case& c : cases) {
    RegFileParse p = ParseRegFile(c.file);
    EXPECT_FALSE(p.ok()) << c.file;
    EXPECT_EQ(p.error_line, c.line) << c.file << " -> " << p.error;
    EXPECT_NE(p.error.find(c.message), std::string::npos) << c.file << " -> " << p.error;
    // A parse fails as a whole: operations from the lines before the error are not kept.
    EXPECT_TRUE(p.operations.empty()) << c.file;
  }
}

// Builds a UTF-16LE file behind its FF FE byte-order mark, writing each code unit low byte first.
// Surrogates are written as the separate units they are.
std::string Utf16File(const std::u16string& text) {
  std::string bytes = "\xff\xfe";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// As the registry editor of current Windows writes it: UTF-16LE, strings in hex(2) and hex(7)
// as UTF-16LE bytes.
TEST(RegFileTest, ReadsAVersion5UnicodeExport) {
  const std::u16string text =
      u"Windows Registry Editor Version 5.00\r\n"
      u"\r\n"
      u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvar Systems\\ORVI2000\\1.05\\IPServerList]\r\n"
      u"\"agsim-dadi\"=hex(7):31,00,32,00,37,00,2e,00,30,00,2e,00,30,00,2e,00,31,00,00,00,44,\\\r\n"
      u"  00,41,00,44,00,49,00,00,00,00,00\r\n"
      u"\"caf\u00e9\"=\"\u00e9t\u00e9\"\r\n"
      u"\r\n"
      u"[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\ORVI]\r\n"
      u"\"ImagePath\"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,\\\r\n"
      u"  74,00,25,00,5c,00,00,00\r\n"
      u"\"Port\"=dword:000007d1\r\n"
      u"\"Blob\"=hex:00,01\r\n"
      u"\r\n";
  RegFileParse p = ParseRegFile(Utf16File(text));
  ASSERT_TRUE(p.ok()) << p.error_line << ": " << p.error;
  const std::string list = "SOFTWARE\\Halvar Systems\\ORVI2000\\1.05\\IPServerList";
  const std::string driver = "SYSTEM\\CurrentControlSet\\Services\\ORVI";
  const std::vector<RegOperation> expected = {
      {Kind::kCreateKey, list, "", 0, "", 3},
      {Kind::kSetValue, list, "agsim-dadi", reg::REG_MULTI_SZ, "127.0.0.1\0DADI\0\0"s, 4},
      {Kind::kSetValue, list, "caf\xe9", reg::REG_SZ, "\xe9t\xe9\0"s, 6},
      {Kind::kCreateKey, driver, "", 0, "", 8},
      {Kind::kSetValue, driver, "ImagePath", reg::REG_EXPAND_SZ, "%SystemRoot%\\\0"s, 9},
      {Kind::kSetValue, driver, "Port", reg::REG_DWORD, "\xd1\x07\0\0"s, 11},
      {Kind::kSetValue, driver, "Blob", reg::REG_BINARY, "\0\1"s, 12},
  };
  EXPECT_EQ(p.operations, expected);

  // The same file in UTF-8, with or without its byte-order mark.
  std::string utf8 =
      "Windows Registry Editor Version "
      "5.00\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"caf\xc3\xa9\"=\"x\"\r\n";
  // The UTF-8 é, C3 A9, becomes the same single byte 0xE9, and the EF BB BF mark is skipped.
  for (const std::string& file : {utf8, "\xef\xbb\xbf" + utf8}) {
    RegFileParse q = ParseRegFile(file);
    ASSERT_TRUE(q.ok()) << q.error;
    ASSERT_EQ(q.operations.size(), 2u);
    EXPECT_EQ(q.operations[1].name, "caf\xe9");
  }
}

TEST(RegFileTest, Version5TextThatDoesNotFitSingleBytesIsRefused) {
  struct Case {
    std::u16string line;
    std::string message;
  };
  // hex(7):00,01 is the single unit U+0100. hex(2) with three bytes leaves half a unit.
  // hex(1):3d,d8,00,de is a surrogate pair, combined before the check. A lone high surrogate is
  // not text at all.
  const Case cases[] = {
      {u"\"\u0100\"=\"x\"", "U+0100 does not fit"},
      {u"\"a\"=\"\u20ac\"", "U+20AC does not fit"},
      {u"\"a\"=hex(7):00,01,00,00", "U+0100 does not fit"},
      {u"\"a\"=hex(2):41,00,42", "not UTF-16LE"},
      {u"\"a\"=hex(1):3d,d8,00,de,00,00", "U+1F600 does not fit"},
      {u"\"a\"=\"\xd800\"", "not valid text"},
  };
  for (const Case& c : cases) {
    std::u16string text =
        u"Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\K]\r\n" + c.line + u"\r\n";
    RegFileParse p = ParseRegFile(Utf16File(text));
    EXPECT_FALSE(p.ok());
    EXPECT_EQ(p.error_line, 3);
    EXPECT_NE(p.error.find(c.message), std::string::npos) << p.error;
  }
  // Bytes in a hex: value stay bytes, whatever they are.
  RegFileParse p =
      ParseRegFile(Utf16File(u"Windows Registry Editor Version "
                             u"5.00\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"a\"=hex:00,01,00\r\n"));
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.operations[1].data, "\0\1\0"s);
  // Invalid UTF-8 in a version 5 file is named on its line.
  RegFileParse bad = ParseRegFile(
      "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"a\"=\"\xe9\"\r\n");
  // A lone 0xE9 byte is not valid UTF-8 here, though a REGEDIT4 file accepts the same byte as it
  // stands.
  EXPECT_EQ(bad.error_line, 3);
}

}  // namespace
}  // namespace orvi::orvireg
