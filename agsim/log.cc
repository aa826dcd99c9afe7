/*
 * Formats each message once and writes it as one "agsim: " line to standard error; LogError always
 * writes, LogInfo only after SetVerbose(true).
 */
#include "agsim/log.h"

#include <cstdarg>
#include <cstdio>

namespace orvi::agsim {
namespace {
bool g_verbose = false;

void Emit(const char* fmt, va_list ap) {
  char text[1024];
  // vsnprintf cuts a message longer than 1023 characters to fit the buffer.
  vsnprintf(text, sizeof text, fmt, ap);
  std::fprintf(stderr, "agsim: %s\n", text);
}
}  // namespace

void SetVerbose(bool on) { g_verbose = on; }
bool Verbose() { return g_verbose; }

void LogError(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Emit(fmt, ap);
  va_end(ap);
}

void LogInfo(const char* fmt, ...) {
  if (!g_verbose) return;
  va_list ap;
  va_start(ap, fmt);
  Emit(fmt, ap);
  va_end(ap);
}

}  // namespace orvi::agsim
