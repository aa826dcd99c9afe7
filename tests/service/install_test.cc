// ORVI2KService 1: the units, the driver's image path and the product keys.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/registry_paths.h"
#include "platform/registry/registry.h"
#include "tests/service/service_process.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_root.h"

namespace orvi {
namespace {

using testing::ReadFile;
using testing::ServiceProcess;
using testing::TempDir;

// Each Install call runs the service program as a child with ORVI_ROOT set to the temporary root,
// so units and the store land there. It waits for the child's exit and keeps its stdout and stderr
// for the checks.
class InstallTest : public ::testing::Test {
 protected:
  int Install(std::vector<std::string> args = {"1"}) {
    ServiceProcess p(std::move(args), {"ORVI_ROOT=" + root_.path()}, root_ / "stderr");
    const int code = p.WaitExit();
    stderr_ = p.Stderr();
    stdout_ = p.Stdout();
    return code;
  }
  // Tests for a path relative to root_ with stat, which follows symlinks.
  bool Exists(const std::string& name) const {
    struct stat st{};
    return stat((root_ / name).c_str(), &st) == 0;
  }
  TempDir root_;
  std::string stderr_;
  std::string stdout_;
};

TEST_F(InstallTest, WritesBothUnitsTheImagePathAndTheProductKeys) {
  // An install with "1" exits 0 and writes nothing to stderr.
  ASSERT_EQ(Install(), 0);
  EXPECT_EQ(stderr_, "");
  // The unit's ExecStart is compared with the fully resolved program path, so symlinks and
  // relative parts are removed here first.
  const std::string program = std::filesystem::canonical(testing::ServiceProgram()).string();

  const std::string service = ReadFile(root_ / "systemd/ORVI2KSVC.service");
  EXPECT_NE(service.find("Description=ORVI2000Service\n"), std::string::npos) << service;
  EXPECT_NE(service.find("Type=notify\n"), std::string::npos) << service;
  EXPECT_NE(service.find("ExecStart=\"" + program + "\"\n"), std::string::npos) << service;
  EXPECT_NE(service.find("Environment=\"ORVI_ROOT=" + root_.path() + "\"\n"), std::string::npos);
  EXPECT_NE(service.find("WantedBy=multi-user.target\n"), std::string::npos);
  const std::string driver = ReadFile(root_ / "systemd/ORVI.service");
  EXPECT_NE(driver.find("Description=ORVIDriver\n"), std::string::npos) << driver;
  EXPECT_NE(driver.find("Type=notify\n"), std::string::npos) << driver;
  // Only the driver unit reloads by sending HUP to its main process; the service unit has no
  // ExecReload line.
  EXPECT_NE(driver.find("ExecReload=/bin/kill -HUP $MAINPID\n"), std::string::npos) << driver;
  EXPECT_EQ(service.find("ExecReload="), std::string::npos) << service;

  // The store the service wrote, read back in this process.
  setenv("ORVI_ROOT", root_.path().c_str(), 1);
  reg::Key key;
  ASSERT_EQ(reg::RegOpenKeyEx(reg::Key::LocalMachine(), common::kDriverServiceKeyPath,
                              reg::KEY_READ, key),
            reg::ERROR_SUCCESS);
  uint8_t data[64] = {};
  reg::Dword type = 0, size = sizeof data;
  ASSERT_EQ(reg::RegQueryValueEx(key, "ImagePath", &type, data, &size), reg::ERROR_SUCCESS);
  EXPECT_EQ(type, reg::REG_EXPAND_SZ);
  // 39 bytes are the 38 characters of the path plus its terminating NUL; the length-39 string
  // below keeps that NUL in the comparison.
  ASSERT_EQ(size, 39u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 39),
            std::string("%SystemRoot%\\System32\\Drivers\\ORVI.sys\0", 39));
  // Each key only has to open after the install; their values are not checked.
  for (const char* path : {"SOFTWARE\\Halvar Systems\\ORVI2000\\1.05",
                           "SOFTWARE\\Halvar Systems\\ORVI2000\\1.05\\IPServerList",
                           "SOFTWARE\\Halvar Systems\\ORVI2000\\1.05\\Defaults",
                           "SYSTEM\\CurrentControlSet\\Services\\ORVI\\Parameters"}) {
    reg::Key k;
    EXPECT_EQ(reg::RegOpenKeyEx(reg::Key::LocalMachine(), path, reg::KEY_READ, k),
              reg::ERROR_SUCCESS)
        << path;
  }
  unsetenv("ORVI_ROOT");
}

// A unit line's words as systemd reads them: double quotes with \\ and \" escapes; $$ is $.
std::vector<std::string> UnitWords(const std::string& unit, const std::string& key) {
  // Searching for "\n" + key + "=" matches the key only at the start of a line, so a key on the
  // unit's first line is never found.
  const size_t at = unit.find("\n" + key + "=");
  std::vector<std::string> words;
  if (at == std::string::npos) return words;
  // Skips the newline, the key and the '=', hence the 2.
  const size_t start = at + key.size() + 2;
  // With no later newline, find returns npos and substr takes the rest of the unit.
  const std::string line = unit.substr(start, unit.find('\n', start) - start);
  std::string word;
  bool in_word = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Inside quotes a backslash takes the next character literally; a backslash at the very end of
    // the line is kept as it is.
    if (quoted && c == '\\' && i + 1 < line.size()) {
      word += line[++i];
    } else if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (c == '$' && i + 1 < line.size() && line[i + 1] == '$') {
      word += line[++i];
      in_word = true;
    } else if (c == ' ' && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// Runs the words of a unit line (with `extra` arguments) under ORVI_ROOT; its exit code, and
// its output in *output.
int RunUnitLine(std::vector<std::string> words, const std::vector<std::string>& extra,
                const std::string& root, std::string* output) {
  // No words, for example when the key was missing, gives -1 without running anything.
  if (words.empty()) return -1;
  const std::string program = words[0];
  words.erase(words.begin());
  words.insert(words.end(), extra.begin(), extra.end());
  int code = -1;
  *output = testing::RunToEnd(program, words, {"ORVI_ROOT=" + root}, &code, root);
  return code;
}

// The units name programs that are there, wherever the tree that installs keeps them.
TEST_F(InstallTest, TheUnitsRunTheProgramsTheyName) {
  // Copies both built programs into one sbin directory, so an install from there has to find the
  // driver beside itself.
  const std::string installed = root_ / "installed";
  std::filesystem::create_directories(installed + "/sbin");
  for (const char* program : {"/Service/host/ORVI2KService", "/driver/orvidriver/ORVIDriver"}) {
    const std::string from = testing::BinaryDir() + program;
    // The text after the last '/' is the program's file name, for example "ORVI2KService".
    std::filesystem::copy_file(from, installed + "/sbin/" + from.substr(from.rfind('/') + 1));
  }
  const struct {
    const char* what;
    std::string program;  // the service program that installs
  } trees[] = {{"build tree", testing::ServiceProgram()},
               {"installed tree", installed + "/sbin/ORVI2KService"}};
  for (const auto& tree : trees) {
    SCOPED_TRACE(tree.what);
    // Removes the units the previous tree wrote, so this install writes fresh ones instead of
    // failing as a second install.
    std::filesystem::remove_all(root_ / "systemd");
    ASSERT_EQ(testing::RunToEnd(tree.program, {"1"}, {"ORVI_ROOT=" + root_.path()}, nullptr,
                                root_.path()),
              "");
    const std::string driver = ReadFile(root_ / "systemd/ORVI.service");
    const std::string service = ReadFile(root_ / "systemd/ORVI2KSVC.service");
    std::string output;
    EXPECT_EQ(RunUnitLine(UnitWords(driver, "ExecStart"), {"--version"}, root_.path(), &output), 0)
        << driver;
    // rfind with position 0 can match only at the start, so this is a starts-with test.
    EXPECT_EQ(output.rfind("ORVIDriver ", 0), 0u) << output;
    EXPECT_EQ(RunUnitLine(UnitWords(service, "ExecStart"), {"--version"}, root_.path(), &output),
              0)
        << service;
    EXPECT_EQ(output.rfind("ORVI2KService ", 0), 0u) << output;
    // The stop's cleanup is the same program.
    EXPECT_EQ(RunUnitLine(UnitWords(driver, "ExecStopPost"), {}, root_.path(), &output), 0)
        << driver << output;
  }
}

// On a second install both creations fail, the driver first, and each message has its newline
// escaped and the program's name in front. The exit code is still 0, and the existing unit files
// are left byte for byte.
TEST_F(InstallTest, SecondInstallReportsBothFailuresInOrderAndKeepsTheUnits) {
  ASSERT_EQ(Install(), 0);
  const std::string service = ReadFile(root_ / "systemd/ORVI2KSVC.service");
  const std::string driver = ReadFile(root_ / "systemd/ORVI.service");
  ASSERT_EQ(Install(), 0);
  EXPECT_EQ(stderr_,
            "ORVI2000Service: Unable to Install Driver\\nCreateService Failed\n"
            "ORVI2000Service: Unable to Install Service\\nCreateService Failed\n");
  EXPECT_EQ(ReadFile(root_ / "systemd/ORVI2KSVC.service"), service);
  EXPECT_EQ(ReadFile(root_ / "systemd/ORVI.service"), driver);
}

TEST_F(InstallTest, UnitDirectoryThatCannotBeMadeFailsBothInstalls) {
  // A regular file named systemd means the unit directory cannot be made. Both installs report
  // OpenSCManager Failed, and the exit code is still 0.
  std::ofstream(root_ / "systemd") << "a file where the unit directory should be";
  ASSERT_EQ(Install(), 0);
  EXPECT_EQ(stderr_,
            "ORVI2000Service: Unable to Install Driver\\nOpenSCManager Failed\n"
            "ORVI2000Service: Unable to Install Service\\nOpenSCManager Failed\n");
}

TEST_F(InstallTest, OnlyTheNumberOneInstalls) {
  // Each of these exits 0, prints nothing, and creates no systemd directory; " 1" below shows that
  // a leading blank still installs.
  const std::vector<std::vector<std::string>> nothing = {{"2"}, {"abc"}, {"0"}, {"-1"}, {"x1"}};
  for (const auto& args : nothing) {
    EXPECT_EQ(Install(args), 0) << args[0];
    EXPECT_EQ(stderr_, "") << args[0];
    EXPECT_FALSE(Exists("systemd")) << args[0];
  }
  EXPECT_EQ(Install({" 1"}), 0);
  EXPECT_TRUE(Exists("systemd/ORVI2KSVC.service"));
}

TEST_F(InstallTest, HelpAndVersionPrintAndExitZero) {
  EXPECT_EQ(Install({"--help"}), 0);
  EXPECT_EQ(stdout_.rfind("Usage: ORVI2KService", 0), 0u) << stdout_;
  EXPECT_EQ(Install({"--version"}), 0);
  EXPECT_EQ(stdout_.rfind("ORVI2KService ", 0), 0u) << stdout_;
  // The version line has to contain at least one digit.
  EXPECT_NE(stdout_.find_first_of("0123456789"), std::string::npos) << stdout_;
  // Neither help nor version writes any unit.
  EXPECT_FALSE(Exists("systemd"));
}

}  // namespace
}  // namespace orvi
