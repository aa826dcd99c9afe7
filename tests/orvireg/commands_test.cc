/*
 * Runs the orvireg tool in-process through RunOrvireg against a store file in a per-test temporary
 * directory, capturing its exit status, standard output and error text. The results are then
 * checked by opening the store directly with OpenHive, RegOpenKeyEx and RegQueryValueEx,
 * independently of the tool. The fixture's Run puts --store ahead of the arguments. When answers
 * are given, Run makes the console interactive and replies to each prompt in turn while recording
 * the question in asked_. Snapshot exports all of HKLM through the tool itself, so a failed
 * command can be shown to leave the store byte-for-byte unchanged.
 */
#include "tools/orvireg/commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/support/temp_root.h"

namespace orvi::orvireg {
namespace {

using namespace std::string_literals;
using namespace orvi::reg;
using orvi::testing::TempDir;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Binary mode keeps every CR LF pair, which the byte-exact export comparisons depend on.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Truncating and binary mode make the file hold exactly these bytes, including the UTF-16 import
  // text written below.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class OrviregTest : public ::testing::Test {
 public:
  void SetUp() override {
    // An empty path means the temporary directory was not made, and the test stops before any
    // command can touch a store.
    ASSERT_FALSE(dir_.path().empty());
    store_ = dir_.path() + "/registry.db";
  }

  // Runs the tool on `store`; `answers` answer its questions in turn (and make it interactive).
  Outcome Run(std::vector<std::string> args, const std::string& store = "",
              std::vector<bool> answers = {}) {
    // An empty store argument selects the fixture's own store, so tests only pass one when they
    // work on a second or broken store.
    args.insert(args.begin(), {"--store", store.empty() ? store_ : store});
    std::ostringstream out, err;
    // Each question is recorded and answered with the next entry in answers, so the list has to
    // cover every prompt the command raises.
    Console console{out, err, !answers.empty(), [&](const std::string& question) {
                      asked_.push_back(question);
                      bool yes = answers.front();
                      answers.erase(answers.begin());
                      return yes;
                    }};
    int status = RunOrvireg(args, console);
    return {status, out.str(), err.str()};
  }

  // The value's type and bytes through the store's own calls; "<absent>" when it is not there.
  std::string Value(const std::string& subkey, const char* name, Dword* type = nullptr,
                    const std::string& store = "") {
    Key hive, key;
    // A failure to open either the hive or the key yields "<absent>", so a missing key and a
    // missing value look the same to callers.
    if (OpenHive(store.empty() ? store_ : store, hive) != ERROR_SUCCESS ||
        RegOpenKeyEx(hive, subkey.c_str(), KEY_READ, key) != ERROR_SUCCESS) {
      return "<absent>";
    }
    uint8_t buf[4096];
    // size goes in as the buffer capacity and comes back as the byte count. The string is built
    // from exactly that many bytes, so embedded NULs and missing terminators stay visible.
    Dword size = sizeof buf;
    if (RegQueryValueEx(key, name, type, buf, &size) != ERROR_SUCCESS) return "<absent>";
    return std::string(reinterpret_cast<char*>(buf), size);
  }

  bool KeyExists(const std::string& subkey, const std::string& store = "") {
    Key hive, key;
    return OpenHive(store.empty() ? store_ : store, hive) == ERROR_SUCCESS &&
           RegOpenKeyEx(hive, subkey.c_str(), KEY_READ, key) == ERROR_SUCCESS;
  }

  // Everything in the store as text, to see that a failed command changed nothing.
  std::string Snapshot(const std::string& store = "") {
    std::string file = dir_.path() + "/snapshot.reg";
    // /y lets each snapshot overwrite the previous one without a prompt. An export failure is
    // recorded but does not stop the test.
    Outcome o = Run({"export", "HKLM", file, "/y"}, store);
    EXPECT_EQ(o.status, 0) << o.err;
    return ReadFile(file);
  }

  TempDir dir_;
  std::string store_;
  std::vector<std::string> asked_;
};

const char* const kPorts = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\ORVI\\Parameters";
// This is the same path as kPorts without the hive prefix, for reading the store directly.
const char* const kPortsKey = "SYSTEM\\CurrentControlSet\\Services\\ORVI\\Parameters";

// Each case adds one value under ORVI5 and checks the stored type and bytes. For example, /d 30 as
// REG_DWORD becomes 1e 00 00 00 in little-endian order, and 0x100000000 as REG_QWORD puts its 1 in
// the fifth byte. "IP|Telnet|" with separator | gives the strings IP, Telnet and an empty one,
// each NUL-terminated, plus the list terminator. A missing /t means REG_SZ, type names and switch
// letters ignore case, and - works as a switch prefix.
TEST_F(OrviregTest, AddWritesTheTypedBytes) {
  struct Case {
    std::vector<std::string> switches;
    const char* name;
    Dword type;
    std::string bytes;
  };
  const Case cases[] = {
      {{"/v", "DosDevices", "/t", "REG_SZ", "/d", "COM5"}, "DosDevices", REG_SZ, "COM5\0"s},
      {{"/v", "Plain", "/d", "x"}, "Plain", REG_SZ, "x\0"s},
      {{"/v", "Path", "/t", "reg_expand_sz", "/d", "%SystemRoot%"},
       "Path",
       REG_EXPAND_SZ,
       "%SystemRoot%\0"s},
      {{"/v", "M", "/t", "REG_MULTI_SZ", "/d", "a\\0b"}, "M", REG_MULTI_SZ, "a\0b\0\0"s},
      {{"/v", "COM5", "/t", "REG_MULTI_SZ", "/s", "|", "/d", "IP|Telnet|"},
       "COM5",
       REG_MULTI_SZ,
       "IP\0Telnet\0\0\0"s},
      {{"/v", "ConnectTime", "/t", "REG_DWORD", "/d", "30"},
       "ConnectTime",
       REG_DWORD,
       "\x1e\0\0\0"s},
      {{"-v", "Q", "-t", "REG_QWORD", "-d", "0x100000000"}, "Q", REG_QWORD, "\0\0\0\0\1\0\0\0"s},
      {{"/V", "B", "/T", "REG_BINARY", "/D", "00ff"}, "B", REG_BINARY, "\0\xff"s},
      {{"/v", "N", "/t", "REG_NONE"}, "N", REG_NONE, ""},
      {{"/ve", "/d", "default"}, "", REG_SZ, "default\0"s},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"add", std::string(kPorts) + "\\ORVI5"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    Outcome o = Run(args);
    EXPECT_EQ(o.status, 0) << c.name << ": " << o.err;
    EXPECT_EQ(o.out, "The operation completed successfully.\n");
    // 0xFFFF is a sentinel: if the query never sets the type, the comparison fails.
    Dword type = 0xFFFF;
    EXPECT_EQ(Value(std::string(kPortsKey) + "\\ORVI5", c.name, &type), c.bytes) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }
  // A key alone, named the long way.
  EXPECT_EQ(
      Run({"add", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvar Systems\\ORVI2000\\1.05\\Defaults"}).status,
      0);
  // The lower-case lookup succeeds, so key names match regardless of case, and the long hive name
  // HKEY_LOCAL_MACHINE is accepted.
  EXPECT_TRUE(KeyExists("software\\halvar systems\\orvi2000\\1.05\\defaults"));
}

// Each bad command must exit 1 with text that starts with "ERROR: " and contains the expected
// fragment. Examples are 4294967296, one past the largest DWORD, and a two-character separator.
// Overwrites and deletes without /f are refused because Run without answers is not interactive.
TEST_F(OrviregTest, BadCommandsFailClearlyAndChangeNothing) {
  ASSERT_EQ(Run({"add", "HKLM\\Keep", "/v", "V", "/d", "old"}).status, 0);
  const std::string before = Snapshot();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"add", "HKLM\\New", "/v", "V", "/t", "REG_FOO", "/d", "1"}, "Invalid type"},
      {{"add", "HKLM\\New", "/v", "V", "/t", "REG_DWORD", "/d", "4294967296"}, "REG_DWORD"},
      {{"add", "HKLM\\New", "/v", "V", "/t", "REG_BINARY", "/d", "abc"}, "pairs"},
      {{"add", "HKLM\\New", "/v", "V", "/t", "REG_MULTI_SZ", "/s", "||", "/d", "a"}, "one char"},
      {{"add", "HKLM\\New", "/v", "V", "/t", "REG_SZ", "/s", "|", "/d", "a"}, "REG_MULTI_SZ"},
      {{"add", "HKLM\\New", "/v"}, "needs an argument"},
      {{"add", "HKLM\\New", "/y"}, "does not take"},
      {{"add", "HKLM\\New", "/v", "a", "/ve"}, "twice"},
      {{"add", "HKCU\\New"}, "unknown hive"},
      {{"add", "HKLM\\A\\\\B"}, "empty key name"},
      {{"add"}, "one argument"},
      {{"frobnicate", "HKLM"}, "unknown verb"},
      {{"add", "HKLM\\Keep", "/v", "V", "/d", "new"}, "use /f"},
      {{"delete", "HKLM\\Keep"}, "use /f"},
      {{"delete", "HKLM\\Keep", "/v", "Missing", "/f"}, "unable to find"},
      {{"delete", "HKLM\\Missing", "/f"}, "unable to find"},
      {{"delete", "HKLM", "/f"}, "hive itself"},
      {{"query", "HKLM\\Missing"}, "unable to find"},
      {{"query", "HKLM\\Keep", "/v", "Missing"}, "unable to find"},
      {{"export", "HKLM\\Missing", dir_.path() + "/x.reg"}, "unable to find"},
      {{"import", dir_.path() + "/no-such.reg"}, "Cannot read"},
  };
  for (const Case& c : cases) {
    Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 1) << c.args[0];
    // rfind at position 0 only matches at the start, which makes this a prefix test.
    EXPECT_EQ(o.err.rfind("ERROR: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
  EXPECT_EQ(Snapshot(), before);
  // "New" is the target of most cases, and none of them may leave it behind, even partly.
  EXPECT_FALSE(KeyExists("New"));
}

TEST_F(OrviregTest, AskingBeforeOverwritingOrDeleting) {
  ASSERT_EQ(Run({"add", "HKLM\\K", "/v", "V", "/d", "old"}).status, 0);
  // A declined prompt exits 1 and keeps the old value, an accepted one overwrites it, and /f skips
  // the prompt. That is why exactly two questions are recorded.
  EXPECT_EQ(Run({"add", "HKLM\\K", "/v", "V", "/d", "no"}, "", {false}).status, 1);
  EXPECT_EQ(Value("K", "V"), "old\0"s);
  EXPECT_EQ(Run({"add", "HKLM\\K", "/v", "V", "/d", "yes"}, "", {true}).status, 0);
  EXPECT_EQ(Value("K", "V"), "yes\0"s);
  EXPECT_EQ(Run({"add", "HKLM\\K", "/v", "V", "/d", "forced", "/f"}).status, 0);
  EXPECT_EQ(Value("K", "V"), "forced\0"s);
  EXPECT_EQ(asked_, std::vector<std::string>(2, "Value V exists, overwrite(Yes/No)?"));

  // Deleting a whole key without /f also asks first, and a refusal keeps the key.
  EXPECT_EQ(Run({"delete", "HKLM\\K"}, "", {false}).status, 1);
  EXPECT_TRUE(KeyExists("K"));
  EXPECT_EQ(Run({"delete", "HKLM\\K"}, "", {true}).status, 0);
  EXPECT_FALSE(KeyExists("K"));
}

// ORVI5 gets values A and B plus a child Deeper with a default value, and ORVI6 is a sibling. /v
// "a" removes A because names ignore case, /ve clears the default value, and /va empties the key
// but keeps its subkeys. A bare delete removes the whole subtree and leaves the sibling alone.
TEST_F(OrviregTest, DeleteRemovesAValueAllValuesOrTheWholeTree) {
  for (const char* v : {"A", "B"}) {
    ASSERT_EQ(Run({"add", "HKLM\\P\\ORVI5", "/v", v, "/d", "x"}).status, 0);
  }
  ASSERT_EQ(Run({"add", "HKLM\\P\\ORVI5\\Deeper", "/ve", "/d", "x"}).status, 0);
  ASSERT_EQ(Run({"add", "HKLM\\P\\ORVI6"}).status, 0);

  EXPECT_EQ(Run({"delete", "HKLM\\P\\ORVI5", "/v", "a", "/f"}).status, 0);
  EXPECT_EQ(Value("P\\ORVI5", "A"), "<absent>");
  EXPECT_EQ(Value("P\\ORVI5", "B"), "x\0"s);
  EXPECT_EQ(Run({"delete", "HKLM\\P\\ORVI5\\Deeper", "/ve", "/f"}).status, 0);
  EXPECT_EQ(Value("P\\ORVI5\\Deeper", ""), "<absent>");
  ASSERT_EQ(Run({"add", "HKLM\\P\\ORVI5", "/v", "C", "/d", "x"}).status, 0);
  EXPECT_EQ(Run({"delete", "HKLM\\P\\ORVI5", "/va", "/f"}).status, 0);
  EXPECT_EQ(Value("P\\ORVI5", "B"), "<absent>");
  EXPECT_EQ(Value("P\\ORVI5", "C"), "<absent>");
  EXPECT_TRUE(KeyExists("P\\ORVI5\\Deeper"));
  EXPECT_EQ(Run({"delete", "HKLM\\P\\ORVI5", "/f"}).status, 0);
  EXPECT_FALSE(KeyExists("P\\ORVI5"));
  EXPECT_TRUE(KeyExists("P\\ORVI6"));
}

TEST_F(OrviregTest, QueryListsLikeTheAdministratorsTool) {
  ASSERT_EQ(Run({"add", "HKLM\\P\\ORVI5", "/v", "DosDevices", "/d", "COM5"}).status, 0);
  ASSERT_EQ(
      Run({"add", "HKLM\\P\\ORVI5", "/v", "ConnectTime", "/t", "REG_DWORD", "/d", "30"}).status, 0);
  ASSERT_EQ(Run({"add", "HKLM\\P", "/v", "COM5", "/t", "REG_MULTI_SZ", "/s", "|", "/d", "IP|Raw|"})
                .status,
            0);
  ASSERT_EQ(Run({"add", "HKLM\\P\\ORVI10"}).status, 0);

  // Without /s, the output is the key's own values indented four spaces with four-space gaps, then
  // a blank line and the subkeys' long names. ORVI10 comes before ORVI5 in text order.
  // Multi-strings are shown joined by \0 without the trailing terminators, and a DWORD of 30 is
  // shown as 0x1e.
  Outcome flat = Run({"query", "HKLM\\P"});
  EXPECT_EQ(flat.status, 0);
  EXPECT_EQ(flat.out,
            "\nHKEY_LOCAL_MACHINE\\P\n"
            "    COM5    REG_MULTI_SZ    IP\\0Raw\n"
            "\n"
            "HKEY_LOCAL_MACHINE\\P\\ORVI10\n"
            "HKEY_LOCAL_MACHINE\\P\\ORVI5\n");

  Outcome deep = Run({"query", "HKLM\\P", "/s"});
  EXPECT_EQ(deep.status, 0);
  // With /s, each subkey gets its own block. Within ORVI5 the values appear in the order they were
  // added, not sorted.
  EXPECT_EQ(deep.out,
            "\nHKEY_LOCAL_MACHINE\\P\n"
            "    COM5    REG_MULTI_SZ    IP\\0Raw\n"
            "\n"
            "HKEY_LOCAL_MACHINE\\P\\ORVI10\n"
            "\n"
            "HKEY_LOCAL_MACHINE\\P\\ORVI5\n"
            "    DosDevices    REG_SZ    COM5\n"
            "    ConnectTime    REG_DWORD    0x1e\n"
            "\n");

  // The requested name ignores case, but the output uses the stored spelling.
  Outcome one = Run({"query", "HKLM\\P\\ORVI5", "/v", "connecttime"});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.out, "\nHKEY_LOCAL_MACHINE\\P\\ORVI5\n    ConnectTime    REG_DWORD    0x1e\n");

  // /v with /s searches the whole hive, prints only keys holding a match, and ends with the match
  // count.
  Outcome search = Run({"query", "HKLM", "/v", "DosDevices", "/s"});
  EXPECT_EQ(search.status, 0);
  EXPECT_EQ(search.out,
            "\nHKEY_LOCAL_MACHINE\\P\\ORVI5\n    DosDevices    REG_SZ    COM5\n"
            "\nEnd of search: 1 match(es) found.\n");
}

// Every kind of value the store can hold, under names that need escaping.
void Populate(OrviregTest& t, const std::string& store) {
  // Writes through the store API rather than the tool, so export has to cope with data add cannot
  // make: unterminated and multi-line strings, a one-byte DWORD, an unknown type, bytes above 0x7F
  // in names, and quotes and backslashes in names. An ASSERT here returns only from Populate, not
  // from the calling test.
  Key hive;
  ASSERT_EQ(OpenHive(store, hive), ERROR_SUCCESS);
  std::string long_binary;
  // The char cast wraps, so the 300 bytes run through every value from 0 to 255 and then 0 to 43.
  for (int i = 0; i < 300; ++i) long_binary.push_back(static_cast<char>(i));
  struct V {
    const char* key;
    std::string name;
    Dword type;
    std::string data;
  };
  const V values[] = {
      {"SOFTWARE\\Halvar Systems\\ORVI2000\\1.05", "COM5", REG_MULTI_SZ,
       "IP\0Telnet\0"
       "2001\0"
       "1\0????????\0????????\0????????\0????????\0"
       "1\0agsim-dadi\0echo\0echo\0\0\0"s},
      {"SOFTWARE\\Halvar Systems\\ORVI2000\\1.05\\IPServerList", "agsim-dadi", REG_MULTI_SZ,
       "127.0.0.1\0DADI\0\0"s},
      {"SOFTWARE\\Halvar Systems\\ORVI2000\\1.05\\IPServerList", "plain", REG_SZ,
       "192.168.1.20\0"s},
      {"SYSTEM\\CurrentControlSet\\Services\\ORVI", "ImagePath", REG_EXPAND_SZ,
       "%SystemRoot%\\System32\\Drivers\\ORVI.sys\0"s},
      {"SYSTEM\\CurrentControlSet\\Services\\ORVI\\Parameters\\ORVI10", "ConnectTime", REG_DWORD,
       "\x58\x02\0\0"s},
      {"SYSTEM\\CurrentControlSet\\Services\\ORVI\\Parameters\\ORVI5", "DosDevices", REG_SZ,
       "COM5\0"s},
      {"Odd\\Caf\xe9", "", REG_SZ, "default \"quoted\" C:\\path\0"s},
      {"Odd\\Caf\xe9", "na\"me\\", REG_BINARY, long_binary},
      {"Odd\\Caf\xe9", "no terminator", REG_SZ, "ab"},
      {"Odd\\Caf\xe9", "two lines", REG_SZ, "a\r\nb\0"s},
      {"Odd\\Caf\xe9", "short dword", REG_DWORD, "\1"},
      {"Odd\\Caf\xe9", "qword", REG_QWORD, "\1\2\3\4\5\6\7\x08"s},
      {"Odd\\Caf\xe9", "none", REG_NONE, ""},
      {"Odd\\Caf\xe9", "typed", 0x99, "\xff"},
      {"Odd\\Caf\xe9", "\xe9t\xe9", REG_SZ, "\xe9\0"s},
      {"Odd\\Empty Key", "", 0, ""},
  };
  for (const V& v : values) {
    Key key;
    ASSERT_EQ(RegCreateKeyEx(hive, v.key, "", 0, KEY_ALL_ACCESS, nullptr, key, nullptr),
              ERROR_SUCCESS);
    // The Empty Key entry is created but gets no value, so it tests export of a key with nothing
    // in it.
    if (std::string(v.key).find("Empty") != std::string::npos) continue;
    ASSERT_EQ(
        RegSetValueEx(key, v.name.c_str(), v.type, reinterpret_cast<const uint8_t*>(v.data.data()),
                      static_cast<Dword>(v.data.size())),
        ERROR_SUCCESS);
    Dword type = 0;
    // Reading each value back at once confirms the store keeps the bytes exactly as written.
    EXPECT_EQ(t.Value(v.key, v.name.c_str(), &type, store), v.data);
  }
}

TEST_F(OrviregTest, ExportImportExportIsByteIdentical) {
  Populate(*this, store_);
  const std::string first = dir_.path() + "/first.reg";
  // The first store is exported, imported into a second store in its own subdirectory, and that
  // store is exported again. Both files must match byte for byte.
  ASSERT_EQ(Run({"export", "HKLM", first}).status, 0);

  const std::string other = dir_.path() + "/other/registry.db";
  Outcome imported = Run({"import", first}, other);
  ASSERT_EQ(imported.status, 0) << imported.err;
  const std::string second = dir_.path() + "/second.reg";
  ASSERT_EQ(Run({"export", "HKLM", second}, other).status, 0);
  EXPECT_EQ(ReadFile(second), ReadFile(first));
  // The COM5 multi-string must be written in hex(7) form rather than as quoted text, with CR LF
  // line ends.
  EXPECT_NE(ReadFile(first).find("\r\n\"COM5\"=hex(7):49,50,00,54,"), std::string::npos);

  // Identical files could hide a loss on both sides: the values themselves are the same too.
  for (const char* name : {"", "na\"me\\", "no terminator", "two lines", "short dword", "qword",
                           "none", "typed", "\xe9t\xe9"}) {
    Dword a = 0, b = 0;
    // Without the store argument, the right-hand Value reads the original store. a and b compare
    // the types as well as the bytes.
    EXPECT_EQ(Value("Odd\\Caf\xe9", name, &a, other), Value("Odd\\Caf\xe9", name, &b));
    EXPECT_EQ(a, b) << name;
  }
  EXPECT_EQ(Value("SOFTWARE\\Halvar Systems\\ORVI2000\\1.05", "COM5", nullptr, other),
            Value("SOFTWARE\\Halvar Systems\\ORVI2000\\1.05", "COM5"));
  EXPECT_TRUE(KeyExists("Odd\\Empty Key", other));

  // A part of the tree exports under its own name.
  const std::string part = dir_.path() + "/part.reg";
  ASSERT_EQ(
      Run({"export", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\ORVI\\Parameters", part}).status,
      0);
  // A part export starts with REGEDIT4, and each key section ends with a blank line. The parent
  // appears even with no values. 600 is written as dword:00000258, eight hex digits.
  EXPECT_EQ(
      ReadFile(part),
      "REGEDIT4\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\ORVI\\Parameters]\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\ORVI\\Parameters\\ORVI10]\r\n"
      "\"ConnectTime\"=dword:00000258\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\ORVI\\Parameters\\ORVI5]\r\n"
      "\"DosDevices\"=\"COM5\"\r\n\r\n");
}

TEST_F(OrviregTest, ExportOverwritesOnlyWhenAllowed) {
  ASSERT_EQ(Run({"add", "HKLM\\K", "/v", "V", "/d", "x"}).status, 0);
  const std::string file = dir_.path() + "/out.reg";
  WriteFile(file, "precious");
  // With the file present and no /y, a non-interactive run refuses and points to /y. A declined
  // prompt also refuses, and only /y replaces the file.
  Outcome refused = Run({"export", "HKLM\\K", file});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("/y"), std::string::npos);
  EXPECT_EQ(ReadFile(file), "precious");
  EXPECT_EQ(Run({"export", "HKLM\\K", file}, "", {false}).status, 1);
  EXPECT_EQ(ReadFile(file), "precious");
  EXPECT_EQ(Run({"export", "HKLM\\K", file, "/y"}).status, 0);
  EXPECT_EQ(ReadFile(file), "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"V\"=\"x\"\r\n\r\n");
}

// An export may hold passwords: only its owner reads it, new or overwritten, whatever the umask.
TEST_F(OrviregTest, ExportedFilesAreReadableByTheirOwnerOnly) {
  ASSERT_EQ(Run({"add", "HKLM\\K", "/v", "Password", "/d", "secret"}).status, 0);
  // With umask 0, created files get exactly the mode the tool asks for, so the 0600 check tests
  // the tool and not the process mask. The umask is restored right after the two exports.
  const mode_t old_umask = umask(0);
  const std::string fresh = dir_.path() + "/fresh.reg";
  const std::string existing = dir_.path() + "/existing.reg";
  WriteFile(existing, "old");
  // The existing file is made world-writable first, so the check also shows that overwriting
  // narrows the mode.
  ASSERT_EQ(chmod(existing.c_str(), 0666), 0);
  const int fresh_status = Run({"export", "HKLM\\K", fresh}).status;
  const int existing_status = Run({"export", "HKLM\\K", existing, "/y"}).status;
  umask(old_umask);
  EXPECT_EQ(fresh_status, 0);
  EXPECT_EQ(existing_status, 0);
  for (const std::string& file : {fresh, existing}) {
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The 07777 mask keeps the setuid, setgid and sticky bits, so these must be clear as well.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << file;
    EXPECT_NE(ReadFile(file).find("\"Password\"=\"secret\""), std::string::npos);
  }
}

// The import file uses the FF FE byte-order mark and UTF-16 text. It deletes one key with [-...]
// and one value with "=-", and adds a hex(7) list, a DWORD and a name with a non-ASCII character.
TEST_F(OrviregTest, ImportAppliesDeletionsAndUnicodeFiles) {
  ASSERT_EQ(Run({"add", "HKLM\\Old\\Sub", "/v", "V", "/d", "x"}).status, 0);
  ASSERT_EQ(Run({"add", "HKLM\\Keep", "/v", "Gone", "/d", "x"}).status, 0);
  std::u16string text =
      u"Windows Registry Editor Version 5.00\r\n\r\n"
      u"[-HKEY_LOCAL_MACHINE\\Old]\r\n\r\n"
      u"[HKEY_LOCAL_MACHINE\\Keep]\r\n"
      u"\"Gone\"=-\r\n"
      u"\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
      u"\"Port\"=dword:000007d1\r\n"
      u"\"Caf\u00e9\"=\"\u00e9\"\r\n";
  std::string bytes = "\xff\xfe";
  for (char16_t c : text) {
    // Each UTF-16 unit is written low byte first, to match the FF FE mark.
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  const std::string file = dir_.path() + "/v5.reg";
  WriteFile(file, bytes);
  Outcome o = Run({"import", file});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_FALSE(KeyExists("Old"));
  EXPECT_EQ(Value("Keep", "Gone"), "<absent>");
  Dword type = 0;
  // The hex(7) data is in two-byte units: a, NUL, b, NUL, NUL. It is stored as the single-byte
  // list a\0b\0\0.
  EXPECT_EQ(Value("Keep", "List", &type), "a\0b\0\0"s);
  EXPECT_EQ(type, REG_MULTI_SZ);
  // dword:000007d1 is 2001, stored little-endian as d1 07 00 00.
  EXPECT_EQ(Value("Keep", "Port", &type), "\xd1\x07\0\0"s);
  EXPECT_EQ(type, REG_DWORD);
  // U+00E9 in the file must become the single byte 0xE9 in the stored name, and the lower-case
  // lookup relies on names ignoring case.
  EXPECT_EQ(Value("Keep", "caf\xe9"), "\xe9\0"s);
}

// Every bad file opens with valid lines that delete Keep and create New. An error on the sixth
// line (REGEDIT4, blank, [-Keep], [New], "V", then the bad line) must undo all of those, leaving
// the snapshot equal to before. The over-long value name parses correctly but is refused by the
// store.
TEST_F(OrviregTest, AFailedImportLeavesTheStoreAsItWas) {
  ASSERT_EQ(Run({"add", "HKLM\\Keep", "/v", "V", "/d", "old"}).status, 0);
  const std::string before = Snapshot();
  const std::string good_start =
      "REGEDIT4\r\n\r\n[-HKEY_LOCAL_MACHINE\\Keep]\r\n[HKEY_LOCAL_MACHINE\\New]\r\n"
      "\"V\"=\"new\"\r\n";
  struct Case {
    std::string file;
    std::string where;  // file:line in the message
  };
  const Case cases[] = {
      {good_start + "\"W\"=hex(zz):00\r\n", ":6:"},
      {good_start + "\"W\"=\"\r\n", ":6:"},
      {good_start + "[HKEY_USERS\\X]\r\n", ":6:"},
      // Read fine, refused by the store half-way: what came before is undone too.
      {good_start + "\"" + std::string(kMaxValueNameChars + 1, 'n') + "\"=\"x\"\r\n", ":6:"},
      {"not a registry file\r\n", ":1:"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string file = dir_.path() + "/bad" + std::to_string(n++) + ".reg";
    WriteFile(file, c.file);
    Outcome o = Run({"import", file});
    EXPECT_EQ(o.status, 1) << file;
    // The message has to name the file and the failing line in path:line: form.
    EXPECT_NE(o.err.find(file + c.where), std::string::npos) << o.err;
    EXPECT_EQ(Snapshot(), before) << file;
    EXPECT_FALSE(KeyExists("New"));
  }
}

// "L\L\...", `levels` deep.
std::string Chain(size_t levels) {
  // Chain(1) is "L" and Chain(3) is "L\L\L". Chain(0) also gives "L".
  std::string path = "L";
  for (size_t i = 1; i < levels; ++i) path += "\\L";
  return path;
}

TEST_F(OrviregTest, KeysDeeperThan512LevelsAreRefusedByAddAndImport) {
  ASSERT_EQ(Run({"add", "HKLM\\Base", "/f"}).status, 0);
  const std::string before = Snapshot();

  // The 513-level key is one past the limit, and add refuses it with exactly this message even
  // with /f.
  Outcome add = Run({"add", "HKLM\\" + Chain(513), "/v", "x", "/d", "1", "/f"});
  EXPECT_EQ(add.status, 1);
  EXPECT_EQ(add.err,
            "ERROR: Invalid key name: the key is 513 levels deep; a key can lie at most 512 "
            "levels below HKEY_LOCAL_MACHINE.\n");

  const std::string file = dir_.path() + "/deep.reg";
  // The deep key sits on the sixth line of the file. The refusal must also drop the Base value
  // read earlier, which is what "nothing was imported" promises.
  WriteFile(file, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Base]\r\n\"v\"=\"1\"\r\n\r\n"
                  "[HKEY_LOCAL_MACHINE\\" + Chain(513) + "]\r\n\r\n");
  Outcome import = Run({"import", file});
  EXPECT_EQ(import.status, 1);
  EXPECT_EQ(import.err, "ERROR: " + file +
                            ":6: the key is 513 levels deep; a key can lie at most 512 levels "
                            "below HKEY_LOCAL_MACHINE; nothing was imported.\n");
  EXPECT_EQ(Snapshot(), before);

  // 512 levels are fine both ways.
  EXPECT_EQ(Run({"add", "HKLM\\" + Chain(512), "/f"}).status, 0);
  // Chain(511) plus M is exactly 512 levels, the deepest key accepted.
  WriteFile(file, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\" + Chain(511) + "\\M]\r\n\r\n");
  EXPECT_EQ(Run({"import", file}).status, 0);
  EXPECT_TRUE(KeyExists(Chain(511) + "\\M"));
}

TEST_F(OrviregTest, ABrokenStoreIsNamedAndLeftAlone) {
  const std::string broken = dir_.path() + "/broken.db";
  WriteFile(broken, "this is not a configuration store, only a text file");
  // A store that cannot be read makes the command exit 1 with the corruption message and the
  // store's path. The file must be left byte-for-byte as it was.
  Outcome o = Run({"query", "HKLM"}, broken);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("ERROR: The configuration registry database is corrupt."),
            std::string::npos);
  EXPECT_NE(o.err.find(broken), std::string::npos);
  EXPECT_EQ(ReadFile(broken), "this is not a configuration store, only a text file");
}

}  // namespace
}  // namespace orvi::orvireg
