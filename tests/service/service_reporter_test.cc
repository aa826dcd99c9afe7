// The service's reporter sends a session's journal lines through the event log's channel at
// their priority, so ORVI_EVENT_LOG catches them as it catches the records.

#include "Service/host/service_reporter.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "Service/host/event_log.h"
#include "tests/support/temp_root.h"

namespace orvi::host {
namespace {

TEST(ServiceReporterJournal, EachPriorityBecomesItsRecordTypeOnOneLine) {
  orvi::testing::TempDir dir;
  const std::string path = dir / "events.log";
  ASSERT_EQ(setenv(kEventLogVariable, path.c_str(), 1), 0);
  ServiceReporter().Journal({session::JournalPriority::kInfo, "COM5: opened"});
  ServiceReporter().Journal({session::JournalPriority::kWarning, "COM5: lost"});
  ServiceReporter().Journal({session::JournalPriority::kError, "COM5: open failed"});
  unsetenv(kEventLogVariable);

  std::ifstream in(path);
  std::vector<std::string> tails;
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(" ORVI2KSVC ");
    ASSERT_NE(at, std::string::npos) << line;
    tails.push_back(line.substr(at + 1));
  }
  EXPECT_EQ(tails, (std::vector<std::string>{"ORVI2KSVC information COM5: opened",
                                             "ORVI2KSVC warning COM5: lost",
                                             "ORVI2KSVC error COM5: open failed"}));
}

}  // namespace
}  // namespace orvi::host
