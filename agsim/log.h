#pragma once
// agsim's messages on standard error: errors always, connection events with --verbose.

namespace orvi::agsim {

void SetVerbose(bool on);
bool Verbose();
void LogError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void LogInfo(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace orvi::agsim
