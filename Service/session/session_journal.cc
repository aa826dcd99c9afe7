/*
 * Builds the journal lines for a session's open, failed open and end from the connect record, the
 * failure or end kind, the library's result code and the byte counts. Every name and reason passes
 * through AppendName, so control characters become '?'. Times pass through Seconds. The helpers in
 * the anonymous namespace supply the fixed phrases, and the three public builders join them and
 * pick each line's priority.
 */
#include "Service/session/session_journal.h"

#include <cstdio>

#include "common/mapping_record.h"
#include "contracts/norvane_types.h"

namespace orvi::session {

namespace {

// Names come from the store as the console wrote them: a control character would split or
// colour a journal line, so it shows as '?'.
void AppendName(std::string& out, std::string_view name) {
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    out += (b < 0x20 || b == 0x7F) ? '?' : c;
  }
}

// Whole seconds and one truncated tenth: 12345 ms gives "12.3 s", and 999 ms gives "0.9 s".
std::string Seconds(uint64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%llu s", static_cast<unsigned long long>(ms / 1000),
                static_cast<unsigned long long>(ms % 1000 / 100));
  return text;
}

// Any code other than these four gives an empty text, so FailureText shows only the number.
std::string_view ConnectResultText(int result) {
  switch (result) {
    case kRetryLater: return "line busy or connection refused";
    case kNorvaneFailure: return "network failure";
    case kInvalidUser: return "invalid user";
    case kInvalidPassword: return "invalid password";
    default: return {};
  }
}

// The first three failures return a fixed text and ignore the result. The others append the
// result's meaning when it is known, and the code itself when it is non-zero; for example
// kNoConnection with kRetryLater gives "no connection: line busy or connection refused (code)".
std::string FailureText(OpenFailure failure, int result) {
  std::string text;
  switch (failure) {
    case OpenFailure::kNoMapping: return "no mapping for the port";
    case OpenFailure::kServerNotFound: return "server not found";
    case OpenFailure::kLoginRefused: return "login refused";
    case OpenFailure::kNoFreeLine: text = "no free line found"; break;
    case OpenFailure::kServerLoginRefused: text = "server login refused"; break;
    case OpenFailure::kNoConnection:
    case OpenFailure::kNone: text = "no connection"; break;
  }
  const std::string_view meaning = ConnectResultText(result);
  if (!meaning.empty()) {
    text += ": ";
    text += meaning;
  }
  if (result != 0) text += " (" + std::to_string(result) + ")";
  return text;
}

std::string_view EndText(SessionEnd end) {
  switch (end) {
    case SessionEnd::kClosed: return "closed by the application";
    case SessionEnd::kLinkLost: return "connection lost";
    case SessionEnd::kStopped: return "ended by the service's stop";
    case SessionEnd::kDriverGone: return "ended: the driver went away";
  }
  // Reached only for a value outside the enum's four members.
  return "ended";
}

}  // namespace

std::string ConnectionTarget(const ConnectRecord& record) {
  std::string text;
  AppendName(text, record.ProtocolName());
  text += " to ";
  AppendName(text, record.ServerName());
  // QEN lines are reached through the server's own port, which the record does not name.
  if (record.ProtocolName() != common::kProtocolQen) {
    const uint16_t port = record.EffectivePort();
    if (port != 0) text += ":" + std::to_string(port);
  }
  // The specific line wins over the general one, and a direct mapping shows "(direct)" in place of
  // any line.
  std::string_view line = record.EffectiveSpecificLine();
  if (line.empty()) line = record.EffectiveGeneralLine();
  if (record.map_kind == common::kMapKindDirect) {
    text += " (direct)";
  } else if (!line.empty()) {
    text += " (";
    AppendName(text, line);
    text += ")";
  }
  return text;
}

JournalLine OpenedLine(std::string_view port, const ConnectRecord& record, uint64_t elapsed_ms) {
  std::string text;
  AppendName(text, port);
  text += ": " + ConnectionTarget(record) + ", connected in " + Seconds(elapsed_ms);
  return {JournalPriority::kInfo, text};
}

JournalLine OpenFailedLine(std::string_view port, const ConnectRecord& record,
                           OpenFailure failure, int result, uint64_t elapsed_ms) {
  std::string text;
  AppendName(text, port);
  text += ": open failed: ";
  // The target is left out when there was no mapping or when the record names no server.
  if (failure != OpenFailure::kNoMapping && !record.ServerName().empty()) {
    text += ConnectionTarget(record) + ": ";
  }
  text += FailureText(failure, result) + " after " + Seconds(elapsed_ms);
  return {JournalPriority::kError, text};
}

JournalLine EndedLine(std::string_view port, SessionEnd end, std::string_view reason,
                      uint64_t to_line, uint64_t from_line, uint64_t elapsed_ms) {
  std::string text;
  AppendName(text, port);
  text += ": ";
  text += EndText(end);
  // An empty reason adds no parentheses; a non-empty one is filtered like a name.
  if (!reason.empty()) {
    text += " (";
    AppendName(text, reason);
    text += ")";
  }
  text += " after " + Seconds(elapsed_ms) + ", " + std::to_string(to_line) +
          " bytes to the line, " + std::to_string(from_line) + " from it";
  // The broken connection has its error record already; this line adds the counts.
  const JournalPriority priority =
      end == SessionEnd::kClosed || end == SessionEnd::kStopped ? JournalPriority::kInfo
                                                                : JournalPriority::kWarning;
  return {priority, text};
}

}  // namespace orvi::session
