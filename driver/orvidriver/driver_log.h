#pragma once
// The driver's messages: one line each on standard error, which systemd's journal keeps with
// the unit. Safe from any thread.

namespace orvi::driver {

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace orvi::driver
