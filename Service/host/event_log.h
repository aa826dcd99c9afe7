#pragma once
// The service's event log under the source "ORVI2KSVC": syslog with that ident (information
// as LOG_INFO, error as LOG_ERR), or, when ORVI_EVENT_LOG names a file, one line per record
// appended there: local time, type, text (line breaks in the text written as \n).
// Failures are silent. Safe from any thread; records never interleave.

#include <cstdint>
#include <string_view>

namespace orvi::host {

inline constexpr uint16_t kEventError = 1;
inline constexpr uint16_t kEventWarning = 2;
inline constexpr uint16_t kEventInformation = 4;

inline constexpr char kEventSource[] = "ORVI2KSVC";
inline constexpr char kEventLogVariable[] = "ORVI_EVENT_LOG";

inline constexpr char kServiceStartedText[] = " 'Service Started' ";
inline constexpr char kServiceStoppedText[] = " 'Service Stopped' ";

void LogServiceEvent(uint16_t type, std::string_view text);

}  // namespace orvi::host
