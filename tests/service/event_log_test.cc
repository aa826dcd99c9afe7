/*
 * Checks the file output of LogServiceEvent when the variable named by kEventLogVariable points at
 * a file in a temporary directory. Each record must be one line: a timestamp with milliseconds,
 * the ORVI2KSVC source, the type word, and the text with control characters escaped. Records from
 * concurrent threads must land whole and none may be lost, and logging appends to whatever the
 * file already holds.
 */
#include "Service/host/event_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_root.h"

namespace orvi::host {
namespace {

// Lines without their newline characters; a missing file gives an empty vector.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class EventLogFile : public ::testing::Test {
 protected:
  // Set before each test, so every LogServiceEvent call in it writes to path_; the 1 overwrites
  // any value the process inherited.
  void SetUp() override { setenv(kEventLogVariable, path_.c_str(), 1); }
  void TearDown() override { unsetenv(kEventLogVariable); }
  orvi::testing::TempDir dir_;
  // Initialized after dir_ because members are built in declaration order, and it needs the
  // directory's path.
  std::string path_ = dir_ / "events.log";
};

TEST_F(EventLogFile, OneLinePerRecordWithTimeSourceAndType) {
  LogServiceEvent(kEventInformation, kServiceStartedText);
  LogServiceEvent(kEventError,
                  "A Communications Error occured while contacting AG Server\n\tChannel : COM5 ");
  LogServiceEvent(kEventInformation, kServiceStoppedText);
  const std::vector<std::string> lines = Lines(path_);
  ASSERT_EQ(lines.size(), 3u);
  // Every line must open with a date, a 'T', a time with three-digit milliseconds, and then the
  // source.
  const std::regex stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} ORVI2KSVC )");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_search(line, stamp)) << line;
  // Two spaces are expected between the type word and the quoted text.
  EXPECT_NE(lines[0].find("ORVI2KSVC information  'Service Started' "), std::string::npos);
  // The newline and the tab appear as backslash escapes, so the record stays on one line.
  EXPECT_NE(lines[1].find("ORVI2KSVC error A Communications Error occured while contacting AG "
                          "Server\\n\\tChannel : COM5 "),
            std::string::npos);
  EXPECT_NE(lines[2].find(" 'Service Stopped' "), std::string::npos);
}

TEST_F(EventLogFile, RecordsFromManyThreadsNeverInterleave) {
  constexpr int kThreads = 8, kRecords = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Each thread's text holds 300 copies of its own letter, 'a' to 'h' for the eight threads,
      // so a line that mixed two records would break the run.
      const std::string text = "thread " + std::to_string(t) + " " + std::string(300, 'a' + t);
      for (int i = 0; i < kRecords; ++i) LogServiceEvent(kEventInformation, text);
    });
  }
  for (auto& thread : threads) thread.join();
  const std::vector<std::string> lines = Lines(path_);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kRecords));
  std::vector<int> per_thread(kThreads, 0);
  // \2{299} requires the captured letter 299 more times up to the line's end, 300 in all, so a
  // torn or interleaved record does not match.
  const std::regex whole(R"( information thread (\d) ([a-h])\2{299}$)");
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, whole)) << line;
    // Counting per thread shows that no record was lost or written twice.
    ++per_thread[std::stoi(m[1])];
  }
  for (int count : per_thread) EXPECT_EQ(count, kRecords);
}

TEST_F(EventLogFile, AppendsToWhatIsThere) {
  // The temporary stream writes and closes at the end of this statement, before the service logs
  // anything.
  std::ofstream(path_) << "earlier record\n";
  LogServiceEvent(kEventInformation, kServiceStartedText);
  const std::vector<std::string> lines = Lines(path_);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "earlier record");
}

}  // namespace
}  // namespace orvi::host
