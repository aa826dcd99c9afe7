// The host's pure pieces: command line, unit files, one-line texts, status reports.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Service/host/command_line.h"
#include "Service/host/one_line.h"
#include "Service/host/service_state.h"
#include "Service/host/unit_file.h"

namespace orvi::host {
namespace {

// The rows show the rule: the first argument installs only when it reads as the number 1. Leading
// blanks, a plus sign, leading zeros and text after the digits are accepted, and later arguments
// are ignored. A number too large to hold, a negative or zero value, or text before the digits
// does nothing. With no argument the program runs as the service.
TEST(CommandLine, WhatEachCommandLineAsksFor) {
  struct Row {
    std::vector<const char*> args;
    Command command;
  };
  const Row rows[] = {
      {{}, Command::kRunService},
      {{"1"}, Command::kInstall},
      {{" 1"}, Command::kInstall},  // leading blanks skipped
      {{"01"}, Command::kInstall},
      {{"+1"}, Command::kInstall},
      {{"1abc"}, Command::kInstall},  // digits then anything
      {{"1", "2"}, Command::kInstall},
      {{"2"}, Command::kNothing},
      {{"0"}, Command::kNothing},
      {{"-1"}, Command::kNothing},
      {{"abc"}, Command::kNothing},
      {{"x1"}, Command::kNothing},
      {{""}, Command::kNothing},
      {{"99999999999999999999999"}, Command::kNothing},
      {{"--help"}, Command::kHelp},
      {{"-h"}, Command::kHelp},
      {{"--version"}, Command::kVersion},
  };
  for (const Row& row : rows) {
    // The program name goes in argv[0], as main would receive it, and the row's arguments follow
    // it.
    std::vector<const char*> argv = {"ORVI2KService"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    std::string shown;
    // Brackets make an empty or blank argument visible in a failure message.
    for (const char* a : row.args) shown += std::string("[") + a + "]";
    EXPECT_EQ(ParseCommandLine(static_cast<int>(argv.size()), argv.data()), row.command) << shown;
  }
}

// OneLine writes a newline as \n and a tab as \t, and doubles each backslash. It writes other
// control bytes and 0x7F as \x with two uppercase hex digits, and leaves plain text as it is.
TEST(OneLine, KeepsEveryTextOnOneLine) {
  EXPECT_EQ(OneLine("Unable to Install Driver\nCreateService Failed"),
            "Unable to Install Driver\\nCreateService Failed");
  EXPECT_EQ(OneLine("\tChannel : \t\tCOM5\n"), "\\tChannel : \\t\\tCOM5\\n");
  EXPECT_EQ(OneLine("a\\b"), "a\\\\b");
  // The length-5 constructor keeps the embedded NUL, where a C string would end.
  EXPECT_EQ(OneLine(std::string("x\0y\r\x7F", 5)), "x\\x00y\\x0D\\x7F");
  EXPECT_EQ(OneLine(" 'Service Started' "), " 'Service Started' ");
}

// QuoteUnitWord wraps the word in double quotes, puts a backslash before each quote and each
// backslash, and doubles %. It doubles $ only when exec is true: the Environment row keeps "/$x".
// A newline or a tab makes the word unwritable, so it returns nullopt.
TEST(UnitFile, QuotesWordsSoSystemdReadsThemBack) {
  struct Row {
    const char* word;
    bool exec;
    const char* quoted;  // nullptr: cannot be written
  };
  const Row rows[] = {
      {"/usr/sbin/ORVI2KService", true, "\"/usr/sbin/ORVI2KService\""},
      {"/opt/my dir/x", true, "\"/opt/my dir/x\""},
      {"/a\"b\\c", true, "\"/a\\\"b\\\\c\""},
      {"/100%/x", true, "\"/100%%/x\""},
      {"/$HOME/x", true, "\"/$$HOME/x\""},
      {"ORVI_ROOT=/$x", false, "\"ORVI_ROOT=/$x\""},
      {"/line\nbreak", true, nullptr},
      {"/tab\there", false, nullptr},
  };
  for (const Row& row : rows) {
    std::optional<std::string> q = QuoteUnitWord(row.word, row.exec);
    if (row.quoted == nullptr) {
      EXPECT_FALSE(q.has_value()) << row.word;
    } else {
      ASSERT_TRUE(q.has_value()) << row.word;
      EXPECT_EQ(*q, row.quoted);
    }
  }
}

TEST(UnitFile, ServiceUnitIsNotifyTypeAndStartsAtBoot) {
  // The second field is the root: the service unit gets it as a quoted ORVI_ROOT Environment line,
  // and the driver's empty root gives no Environment line.
  std::optional<std::string> text = ServiceUnitText({"/opt/orvi/ORVI2KService", "/tmp/r"});
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "[Unit]\nDescription=ORVI2000Service\n\n[Service]\nType=notify\n"
            "ExecStart=\"/opt/orvi/ORVI2KService\"\nEnvironment=\"ORVI_ROOT=/tmp/r\"\n\n"
            "[Install]\nWantedBy=multi-user.target\n");
  std::optional<std::string> driver = DriverUnitText({"/opt/orvi/ORVIDriver", ""});
  ASSERT_TRUE(driver.has_value());
  EXPECT_NE(driver->find("Description=ORVIDriver\n"), std::string::npos);
  EXPECT_NE(driver->find("ExecStart=\"/opt/orvi/ORVIDriver\"\n"), std::string::npos);
  EXPECT_EQ(driver->find("Environment="), std::string::npos);
  // Its links go however it ended, and a failed driver starts again.
  EXPECT_NE(driver->find("ExecStopPost=\"/opt/orvi/ORVIDriver\" cleanup\n"), std::string::npos);
  EXPECT_NE(driver->find("Restart=on-failure\n"), std::string::npos);
  // A relative program path, or a root holding a newline, yields no unit text at all.
  EXPECT_FALSE(ServiceUnitText({"relative/ORVI2KService", ""}).has_value());
  EXPECT_FALSE(ServiceUnitText({"/ok", "/bad\nroot"}).has_value());
}

// The files the table row says are there.
std::vector<std::string> g_existing;
// Answers the existence question DriverProgramFor asks from the current row's list instead of the
// disk; it is a plain function, so the list has to be global.
bool InTable(const std::string& path) {
  return std::find(g_existing.begin(), g_existing.end(), path) != g_existing.end();
}

// The rows show the search order. The driver beside the service program wins, then /usr/sbin, then
// /usr/bin. The build-tree driver is used only when the program sits in the build directory given
// as the second argument. When nothing is found, the result is the path beside the program.
TEST(UnitFile, DriverProgramIsFoundWhereTheLayoutPutsIt) {
  const struct {
    const char* what;
    const char* self;
    std::vector<std::string> existing;
    const char* driver;
  } rows[] = {
      {"installed tree", "/opt/orvi/sbin/ORVI2KService", {"/opt/orvi/sbin/ORVIDriver"},
       "/opt/orvi/sbin/ORVIDriver"},
      {"package", "/usr/sbin/ORVI2KService", {"/usr/sbin/ORVIDriver"}, "/usr/sbin/ORVIDriver"},
      {"package with the driver in /usr/bin", "/usr/sbin/ORVI2KService", {"/usr/bin/ORVIDriver"},
       "/usr/bin/ORVIDriver"},
      {"build tree", "/b/Service/host/ORVI2KService", {"/b/driver/orvidriver/ORVIDriver"},
       "/b/driver/orvidriver/ORVIDriver"},
      {"build tree's program copied elsewhere", "/x/ORVI2KService",
       {"/b/driver/orvidriver/ORVIDriver"}, "/x/ORVIDriver"},
      {"beside wins over the system's", "/opt/s/ORVI2KService",
       {"/opt/s/ORVIDriver", "/usr/sbin/ORVIDriver"}, "/opt/s/ORVIDriver"},
      {"nowhere: beside", "/opt/s/ORVI2KService", {}, "/opt/s/ORVIDriver"},
  };
  for (const auto& row : rows) {
    // Reset for each row so that one row's files never leak into the next.
    g_existing = row.existing;
    EXPECT_EQ(DriverProgramFor(row.self, "/b/Service/host", "/b/driver/orvidriver/ORVIDriver",
                               InTable),
              row.driver)
        << row.what;
  }
}

// A nonzero wait hint in milliseconds becomes EXTEND_TIMEOUT_USEC in microseconds (5000 gives
// 5000000), and a zero hint leaves it out. Running adds READY=1, stop pending adds STOPPING=1, and
// a nonzero exit code adds an ERRNO line.
TEST(ServiceStatusReport, WordsForEachState) {
  struct Row {
    uint32_t state, wait_hint, exit_code;
    const char* message;
  };
  const Row rows[] = {
      {kServiceStartPending, 5000, 0, "STATUS=Start pending\nEXTEND_TIMEOUT_USEC=5000000"},
      {kServiceRunning, 0, 0, "READY=1\nSTATUS=Running"},
      {kServiceStopPending, 5000, 0, "STOPPING=1\nSTATUS=Stop pending\nEXTEND_TIMEOUT_USEC=5000000"},
      {kServiceStopPending, 0, 0, "STOPPING=1\nSTATUS=Stop pending"},
      {kServiceStopped, 0, 0, "STATUS=Stopped"},
      {kServiceStopped, 0, 98, "STATUS=Stopped\nERRNO=98"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(StatusNotifyMessage(row.state, row.wait_hint, row.exit_code), row.message)
        << row.state;
  }
}

}  // namespace
}  // namespace orvi::host
