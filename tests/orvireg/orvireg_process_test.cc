// The built orvireg program, run as administrators and scripts run it: real exit statuses,
// standard input that is not a terminal, the store found through ORVI_ROOT.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_root.h"

namespace orvi::orvireg {
namespace {

using orvi::testing::TempDir;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class OrviregProgramTest : public ::testing::Test {
 protected:
  struct Outcome {
    int status;
    std::string out;
    std::string err;
  };

  // `args` is shell text; the program runs with stdin from /dev/null and ORVI_ROOT set, after
  // `shell_prefix` (e.g. a ulimit).
  Outcome Run(const std::string& args, const std::string& shell_prefix = "") {
    const char* bin = std::getenv("ORVI_BINARY_DIR");
    std::string program = std::string(bin ? bin : ".") + "/tools/orvireg";
    std::string out = dir_.path() + "/out", err = dir_.path() + "/err";
    std::string command = shell_prefix + "ORVI_ROOT='" + dir_.path() + "/root' '" + program + "' " + args +
                          " </dev/null >'" + out + "' 2>'" + err + "'";
    int raw = std::system(command.c_str());
    int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return {status, ReadFile(out), ReadFile(err)};
  }

  TempDir dir_;
};

TEST_F(OrviregProgramTest, ConfiguresAPortTheWayTheDemoDoes) {
  const std::string ports = "'HKLM\\SYSTEM\\CurrentControlSet\\Services\\ORVI\\Parameters\\ORVI5'";
  const std::string product = "'HKLM\\SOFTWARE\\Halvar Systems\\ORVI2000\\1.05'";
  EXPECT_EQ(Run("add " + ports + " /v DosDevices /t REG_SZ /d COM5 /f").status, 0);
  EXPECT_EQ(Run("add " + ports + " /v ConnectTime /t REG_DWORD /d 30 /f").status, 0);
  EXPECT_EQ(
      Run("add " + product + " /v COM5 /t REG_MULTI_SZ /s '|' /d 'IP|Telnet|2001|1|' /f").status,
      0);
  struct stat st {};
  EXPECT_EQ(stat((dir_.path() + "/root/registry.db").c_str(), &st), 0);

  Outcome query = Run("query HKLM /s");
  EXPECT_EQ(query.status, 0) << query.err;
  EXPECT_NE(query.out.find("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\ORVI\\"
                           "Parameters\\ORVI5\n    DosDevices    REG_SZ    COM5\n"
                           "    ConnectTime    REG_DWORD    0x1e\n"),
            std::string::npos)
      << query.out;
  EXPECT_NE(query.out.find("    COM5    REG_MULTI_SZ    IP\\0Telnet\\02001\\01\n"),
            std::string::npos)
      << query.out;

  // Without /f and without a terminal to ask on, an existing value is left alone.
  Outcome refused = Run("add " + ports + " /v ConnectTime /t REG_DWORD /d 31");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err.rfind("ERROR: ", 0), 0u) << refused.err;
  EXPECT_NE(Run("query " + ports + " /v ConnectTime").out.find("0x1e"), std::string::npos);
}

// Keys far deeper than the tool creates, as an older store may hold them, are walked without
// the call stack: query, export and delete work with a sixteenth of the usual stack.
TEST_F(OrviregProgramTest, DeepTreesAreWalkedWithASmallStack) {
  ASSERT_EQ(Run("add 'HKLM\\Deep' /f").status, 0);
  constexpr int kLevels = 4000;
  const std::string deep_sql =
      "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
      std::to_string(kLevels) +
      ") INSERT INTO keys(id, parent, name, folded) SELECT 1000000 + n, CASE WHEN n = 1 THEN "
      "(SELECT id FROM keys WHERE parent = 1 AND folded = CAST('DEEP' AS BLOB)) ELSE "
      "999999 + n END, CAST('k' AS BLOB), CAST('K' AS BLOB) FROM c; "
      "INSERT INTO vals(key, name, folded, type, data) VALUES(" +
      std::to_string(1000000 + kLevels) + ", CAST('v' AS BLOB), CAST('V' AS BLOB), 1, X'6465657000');";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_.path() + "/root/registry.db").c_str(), &db), SQLITE_OK);
  const int rc = sqlite3_exec(db, deep_sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK);

  const std::string small_stack = "ulimit -s 512 && ";
  Outcome query = Run("query 'HKLM\\Deep' /s /v v", small_stack);
  EXPECT_EQ(query.status, 0) << query.err;
  EXPECT_NE(query.out.find("End of search: 1 match(es) found."), std::string::npos);

  const std::string file = dir_.path() + "/deep.reg";
  Outcome exported = Run("export 'HKLM\\Deep' '" + file + "' /y", small_stack);
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_NE(ReadFile(file).find("\\k]\r\n\"v\"=\"deep\"\r\n"), std::string::npos);

  Outcome deleted = Run("delete 'HKLM\\Deep' /f", small_stack);
  EXPECT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_EQ(Run("query 'HKLM\\Deep'").status, 1);
}

TEST_F(OrviregProgramTest, UsageAndExitStatuses) {
  Outcome none = Run("");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("Usage: orvireg"), std::string::npos);
  Outcome help = Run("/?");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("orvireg import FILE"), std::string::npos);
  Outcome missing = Run("query 'HKLM\\No\\Such\\Key'");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "ERROR: The system was unable to find the specified registry key or value.\n");
}

}  // namespace
}  // namespace orvi::orvireg
