// ORVI2000's command line as a program: help and the version need no display, so no window
// can have been opened; an option neither the console nor Qt knows is refused with the usage.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_root.h"

namespace orvi::console {
namespace {

using orvi::testing::BinaryDir;
using orvi::testing::ReadWholeFile;
using orvi::testing::RunToEnd;
using orvi::testing::SourceDir;
using orvi::testing::TempDir;

std::string ConsoleProgram() { return BinaryDir() + "/console/app/ORVI2000"; }

TEST(ConsoleProgram, HelpAndVersionAnswerWithoutADisplay) {
  struct Row {
    const char* argument;
    std::string output;  // the start of standard output
  };
  const Row rows[] = {
      {"--help", "Usage: ORVI2000 [Qt options]\n       ORVI2000 ORVI_CONFIG\n"},
      {"-h", "Usage: ORVI2000 [Qt options]\n"},
      {"--version", std::string("ORVI2000 ") + ORVI_VERSION_TEXT + "\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.argument);
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    int code = -1;
    // No DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM: starting Qt would fail.
    RunToEnd(ConsoleProgram(), {row.argument}, {"ORVI_ROOT=" + dir.path()}, &code, dir.path());
    EXPECT_EQ(code, 0) << ReadWholeFile(dir / "run.err");
    EXPECT_EQ(ReadWholeFile(dir / "run.out").rfind(row.output, 0), 0u)
        << ReadWholeFile(dir / "run.out");
    EXPECT_EQ(ReadWholeFile(dir / "run.err"), "");
  }
}

TEST(ConsoleProgram, AnUnknownOptionIsRefusedWithTheUsage) {
  TempDir dir;
  ASSERT_TRUE(dir.Valid());
  int code = -1;
  // Qt takes -platform and its value; --bogus is left.
  RunToEnd(ConsoleProgram(), {"-platform", "offscreen", "--bogus"},
           {"ORVI_ROOT=" + dir.path(), "XDG_RUNTIME_DIR=" + dir.path(),
            "LSAN_OPTIONS=suppressions=" + SourceDir() + "/tests/support/lsan_qt.supp"},
           &code, dir.path());
  const std::string err = ReadWholeFile(dir / "run.err");
  EXPECT_EQ(code, 2) << err;
  EXPECT_EQ(ReadWholeFile(dir / "run.out"), "");
  EXPECT_NE(err.find("ORVI2000: unknown option --bogus\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Usage: ORVI2000"), std::string::npos) << err;
  EXPECT_EQ(err.find("-platform"), std::string::npos) << "Qt's own option was refused: " << err;
}

}  // namespace
}  // namespace orvi::console
