/*
 * Writes service event records to the file named by ORVI_EVENT_LOG or else to syslog, with one
 * process-wide mutex serializing every record. The variable is read anew on each call, so changing
 * it redirects later records. syslog is opened once, on its first use.
 */
#include "Service/host/event_log.h"

#include <fcntl.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "Service/host/one_line.h"
#include "platform/unique_fd.h"

namespace orvi::host {

namespace {

std::mutex& LogMutex() {
  static auto* m = new std::mutex;  // never destroyed: sessions may log while the process ends
  return *m;
}

// Types other than the three constants still get a record, labelled "event".
const char* TypeName(uint16_t type) {
  switch (type) {
    case kEventError: return "error";
    case kEventWarning: return "warning";
    case kEventInformation: return "information";
    default: return "event";
  }
}

std::string Timestamp() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  tm local{};
  localtime_r(&tv.tv_sec, &local);
  char text[64];
  size_t n = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  // strftime returned the length it wrote, so the milliseconds follow the seconds directly; e.g.
  // tv_usec 42000 appends ".042".
  std::snprintf(text + n, sizeof text - n, ".%03ld", static_cast<long>(tv.tv_usec / 1000));
  return text;
}

void AppendToFile(const char* path, uint16_t type, std::string_view text) {
  std::string line = Timestamp() + " " + kEventSource + " " + TypeName(type) + " " +
                     OneLine(text) + "\n";
  // The file is opened and closed for each record, so a moved or deleted log is recreated by the
  // next record.
  platform::UniqueFd fd(open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) return;
  // One write per record: with O_APPEND, records of other processes never land inside it.
  (void)!write(fd.Get(), line.data(), line.size());
}

void SendToSyslog(uint16_t type, std::string_view text) {
  // Information and any unknown type go out as LOG_INFO.
  const int priority = type == kEventError ? LOG_ERR : type == kEventWarning ? LOG_WARNING : LOG_INFO;
  // The function-local static runs openlog only once.
  static const bool opened = [] {
    openlog(kEventSource, LOG_PID, LOG_DAEMON);
    return true;
  }();
  (void)opened;
  // The copy supplies the terminator syslog needs, which a string_view may lack; "%s" keeps any
  // '%' in the text from being read as a format.
  const std::string copy(text);
  syslog(priority, "%s", copy.c_str());
}

}  // namespace

void LogServiceEvent(uint16_t type, std::string_view text) {
  std::lock_guard lock(LogMutex());
  const char* path = std::getenv(kEventLogVariable);
  if (path != nullptr && path[0] != '\0') {
    AppendToFile(path, type, text);
  } else {
    SendToSyslog(type, text);
  }
}

}  // namespace orvi::host
