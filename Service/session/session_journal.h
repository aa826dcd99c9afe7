#pragma once
// The administrator's lines about a session, one per event: its open (port, protocol,
// server, line, time taken), a failed open with the reason, and its end with the bytes each
// way. They go to the journal beside the event records. Never a login name, a password or
// line data; nothing per byte or per pass.
//
// Pure: facts in, text out.

#include <cstdint>
#include <string>
#include <string_view>

#include "contracts/connect_record.h"

namespace orvi::session {

// Why an open failed; set by the open procedure where it gives up.
enum class OpenFailure : uint8_t {
  kNone,
  kNoMapping,           // no mapping record for the port (or a name no port can have)
  kServerNotFound,      // the mapping names no server the service can find
  kServerLoginRefused,  // the server refused the QEN login (result: the library's code)
  kNoConnection,        // the library gave no connection (result: its code)
  kNoFreeLine,          // a wildcard search opened no line
  kLoginRefused,        // the line's login dialogue did not pass
};

// How a connected session ended.
enum class SessionEnd : uint8_t {
  kClosed,      // the application closed the port
  kLinkLost,    // the connection broke (reason: the event record's)
  kStopped,     // the service stopped
  kDriverGone,  // the driver went away or stopped taking line data
};

enum class JournalPriority : uint8_t { kInfo, kWarning, kError };

struct JournalLine {
  JournalPriority priority;
  std::string text;
};

// "Telnet to agsim-dadi:20010 (echo)": protocol, server, TCP port for Telnet and Raw, line.
std::string ConnectionTarget(const ConnectRecord& record);

// "COM5: Telnet to agsim-dadi:20010 (echo), connected in 2.0 s"
JournalLine OpenedLine(std::string_view port, const ConnectRecord& record, uint64_t elapsed_ms);

// "COM5: open failed: Telnet to agsim-dadi:20010 (echo): line busy or connection refused
// (-22) after 30.0 s". The target is left out where the mapping named none.
JournalLine OpenFailedLine(std::string_view port, const ConnectRecord& record,
                           OpenFailure failure, int result, uint64_t elapsed_ms);

// "COM5: closed by the application after 12.3 s, 20 bytes to the line, 18 from it"
JournalLine EndedLine(std::string_view port, SessionEnd end, std::string_view reason,
                      uint64_t to_line, uint64_t from_line, uint64_t elapsed_ms);

}  // namespace orvi::session
