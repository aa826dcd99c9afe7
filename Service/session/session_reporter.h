#pragma once
// Where a session tells of a broken connection (the user's message line and the event log)
// and of its open and end (the journal).
// An interface so tests can record what was said.

#include <string_view>

#include "Service/session/session_journal.h"

namespace orvi::session {

class SessionReporter {
 public:
  virtual ~SessionReporter() = default;
  virtual void MessageBox(std::string_view caption, std::string_view text) = 0;
  // An error record in the service's event log.
  virtual void LogError(std::string_view text) = 0;
  // A line for the administrator about the session's open, failure or end.
  virtual void Journal(const JournalLine& line) = 0;
};

}  // namespace orvi::session
