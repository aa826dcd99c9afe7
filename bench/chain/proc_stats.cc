/*
 * Reads figures for a running process from /proc: per-thread scheduler times, the tick counts on
 * the stat line, kB fields of status-like files, and entry counts of the fd and task folders. Each
 * reader returns -1 when its file or folder cannot be opened.
 */
#include "bench/chain/proc_stats.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace orvi::bench {

namespace {

std::string ProcPath(pid_t pid, const char* leaf) {
  return "/proc/" + std::to_string(pid) + "/" + leaf;
}

// Entries of a /proc folder, "." and ".." left out; -1 when it cannot be read.
template <typename Visit>
int64_t ForEachEntry(const std::string& path, Visit visit) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return -1;
  int64_t n = 0;
  while (dirent* e = readdir(dir)) {
    // In these folders only "." and ".." start with a dot, so every entry counted is a thread or a
    // descriptor.
    if (e->d_name[0] == '.') continue;
    visit(e->d_name);
    ++n;
  }
  closedir(dir);
  return n;
}

// The "Key:   N kB" line of a status-like file.
int64_t KiBField(const std::string& path, const char* key) {
  std::ifstream in(path);
  if (!in) return -1;
  std::string line;
  const size_t key_size = std::strlen(key);
  while (std::getline(in, line)) {
    // The colon check keeps the key Pss from matching Pss_Anon. stoll skips the spaces and stops
    // before "kB".
    if (line.compare(0, key_size, key) == 0 && line.size() > key_size && line[key_size] == ':') {
      return std::stoll(line.substr(key_size + 1));
    }
  }
  return -1;
}

}  // namespace

int64_t CpuNs(pid_t pid) {
  int64_t total = 0;
  bool any = false;
  const std::string tasks = ProcPath(pid, "task");
  const int64_t n = ForEachEntry(tasks, [&](const char* tid) {
    std::ifstream in(tasks + "/" + tid + "/schedstat");
    long long ns = 0;
    if (in >> ns) {
      total += ns;
      any = true;
    }
  });
  // Returns -1 when the task folder is unreadable or when no thread's schedstat gave a number.
  return n < 0 || !any ? -1 : total;
}

int64_t CpuTickNs(pid_t pid) {
  std::ifstream in(ProcPath(pid, "stat"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may contain spaces or ')', so the last ')' marks its end, and
  // the text two characters later starts at field 3.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  long long utime = 0, stime = 0;
  // Field 3 is the state; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && (fields >> f); ++i) {
    if (i == 14) utime = std::stoll(f);
    if (i == 15) stime = std::stoll(f);
  }
  const long hz = sysconf(_SC_CLK_TCK);
  // Converts ticks to nanoseconds: at 100 ticks a second, each tick is 10,000,000 ns. 100 is used
  // when sysconf fails.
  return (utime + stime) * (1000000000ll / (hz > 0 ? hz : 100));
}

int64_t RssKiB(pid_t pid) { return KiBField(ProcPath(pid, "status"), "VmRSS"); }

int64_t PssKiB(pid_t pid) { return KiBField(ProcPath(pid, "smaps_rollup"), "Pss"); }

int64_t OpenFdCount(pid_t pid) { return ForEachEntry(ProcPath(pid, "fd"), [](const char*) {}); }

int64_t ThreadCount(pid_t pid) { return ForEachEntry(ProcPath(pid, "task"), [](const char*) {}); }

}  // namespace orvi::bench
