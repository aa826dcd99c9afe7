#pragma once
// What /proc tells about a process of the chain: CPU time, memory, open descriptors, threads.
// Each function answers -1 when the process is gone or the file cannot be read.

#include <sys/types.h>

#include <cstdint>

namespace orvi::bench {

// CPU time of the process's live threads, nanoseconds (scheduler statistics). Threads that have
// ended are not counted, so compare two readings only across a window where none ends.
int64_t CpuNs(pid_t pid);
// User + system time of the whole process, dead threads included, in nanoseconds (tick-grained).
int64_t CpuTickNs(pid_t pid);
// Resident and proportional set size, KiB (PSS shares each page among the processes mapping it).
int64_t RssKiB(pid_t pid);
int64_t PssKiB(pid_t pid);
int64_t OpenFdCount(pid_t pid);
int64_t ThreadCount(pid_t pid);

}  // namespace orvi::bench
