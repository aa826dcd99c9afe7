/*
 * Checks FormatRegFile, which turns a list of keys and their values into REGEDIT4 text, and checks
 * that ParseRegFile reads that text back to the same names and bytes. Values that fit a plain form
 * are written as quoted strings or dword:, and every other value is written as hex bytes. Each key
 * block ends with a blank line, and the output string is written only when the call succeeds.
 */
#include "tools/orvireg/reg_export.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/registry/registry.h"
#include "tools/orvireg/reg_file.h"

namespace orvi::orvireg {
namespace {

using namespace std::string_literals;

TEST(RegExportTest, WritesRegedit4WithCrlfAndFoldedHex) {
  std::string record;
  // The 30 bytes run from 'a' (0x61) to '~' (0x7e). The first line holds 21 of them:
  // "Settings"=hex: takes 15 columns, 21 bytes take 63, and the trailing backslash makes 79. The
  // other 9 go on a line indented by two spaces.
  for (char c = 'a'; c < 'a' + 30; ++c) record.push_back(c);
  const std::vector<ExportKey> keys = {
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvar Systems", {}},
      {"HKEY_LOCAL_MACHINE\\SYSTEM\\ORVI5",
       {
           {"DosDevices", reg::REG_SZ, "COM5\0"s},
           {"", reg::REG_SZ, "say \"hi\" C:\\\0"s},
           {"Quote\"d\\", reg::REG_DWORD, "\x1e\0\0\0"s},
           {"Settings", reg::REG_BINARY, record},
           {"Multi", reg::REG_MULTI_SZ, "IP\0Raw\0\0"s},
           {"NoEnd", reg::REG_SZ, "ab"},
           {"Lines", reg::REG_SZ, "a\r\nb\0"s},
           {"Short", reg::REG_DWORD, "\1\2"},
           {"Q", reg::REG_QWORD, "\1\0\0\0\0\0\0\0"s},
           {"Odd", 0x99, ""},
           {"Empty", reg::REG_BINARY, ""},
       }},
  };
  // Some values cannot use their plain forms: a string without its final NUL, a string holding a
  // line break, and a dword that is not 4 bytes. These fall back to hex(n), with the type number
  // written in hex, as in hex(b) for REG_QWORD. An empty value name is written as @.
  const std::string expected =
      "REGEDIT4\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvar Systems]\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\ORVI5]\r\n"
      "\"DosDevices\"=\"COM5\"\r\n"
      "@=\"say \\\"hi\\\" C:\\\\\"\r\n"
      "\"Quote\\\"d\\\\\"=dword:0000001e\r\n"
      "\"Settings\"=hex:61,62,63,64,65,66,67,68,69,6a,6b,6c,6d,6e,6f,70,71,72,73,74,75,\\\r\n"
      "  76,77,78,79,7a,7b,7c,7d,7e\r\n"
      "\"Multi\"=hex(7):49,50,00,52,61,77,00,00\r\n"
      "\"NoEnd\"=hex(1):61,62\r\n"
      "\"Lines\"=hex(1):61,0d,0a,62,00\r\n"
      "\"Short\"=hex(4):01,02\r\n"
      "\"Q\"=hex(b):01,00,00,00,00,00,00,00\r\n"
      "\"Odd\"=hex(99):\r\n"
      "\"Empty\"=hex:\r\n"
      "\r\n";
  std::string text, error;
  ASSERT_TRUE(FormatRegFile(keys, &text, &error)) << error;
  EXPECT_EQ(text, expected);
}

TEST(RegExportTest, LongDataFoldsWithinEightyColumnsAndReadsBack) {
  // For each name length, the sizes from 20 to 26 bytes sit where the data starts to need a second
  // line. The bytes step through many values, NUL among them, so only a hex form can carry them.
  for (size_t name_len : {0u, 1u, 8u, 40u, 70u}) {
    for (size_t size : {1u, 20u, 21u, 22u, 25u, 26u, 250u}) {
      std::string data;
      for (size_t i = 0; i < size; ++i) data.push_back(static_cast<char>(i * 7));
      std::string name(name_len, 'n');
      std::string text, error;
      ASSERT_TRUE(FormatRegFile({{"HKEY_LOCAL_MACHINE\\K", {{name, reg::REG_MULTI_SZ, data}}}},
                                &text, &error));
      size_t lines = 0;
      for (size_t start = 0; start < text.size(); ++lines) {
        size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        // A long name cannot be folded; only its own line may pass 80 columns.
        if (name_len < 60) {
          EXPECT_LE(end - start, 80u) << name_len << "/" << size;
        }
        start = end + 2;
      }
      RegFileParse back = ParseRegFile(text);
      ASSERT_TRUE(back.ok()) << back.error;
      ASSERT_EQ(back.operations.size(), 2u);
      EXPECT_EQ(back.operations[1].name, name);
      EXPECT_EQ(back.operations[1].data, data);
      if (size == 250u) {
        // 250 bytes take 750 columns of hex, so they cannot fit in ten lines of at most 80.
        EXPECT_GT(lines, 10u);
      }
    }
  }
}

TEST(RegExportTest, NamesWithLineBreaksAreRefused) {
  std::string text = "unchanged", error;
  EXPECT_FALSE(FormatRegFile({{"HKEY_LOCAL_MACHINE\\A\nB", {}}}, &text, &error));
  EXPECT_NE(error.find("line break"), std::string::npos);
  EXPECT_FALSE(
      FormatRegFile({{"HKEY_LOCAL_MACHINE\\A", {{"v\r", reg::REG_SZ, "x\0"s}}}}, &text, &error));
  // Both refusals leave the output string exactly as it was before the calls.
  EXPECT_EQ(text, "unchanged");
}

}  // namespace
}  // namespace orvi::orvireg
