/*
 * Wraps a nonblocking inotify descriptor. Watches are added and removed by watch descriptor.
 * Drain() reads until nothing is left and hands each event to a callback, reporting a queue
 * overflow as watch -1. IsStoreFileEvent() tells whether an event's name is the store file itself
 * or its -wal or -journal companion.
 */
#include "driver/orvidriver/inotify_watch.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvi::driver {

int InotifyWatch::Open() {
  fd_.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  return fd_ ? 0 : -1;
}

int InotifyWatch::Add(const std::string& path, uint32_t mask) {
  return inotify_add_watch(fd_.Get(), path.c_str(), mask);
}

void InotifyWatch::Remove(int wd) {
  if (wd >= 0) inotify_rm_watch(fd_.Get(), wd);
}

bool InotifyWatch::Pending() const {
  int bytes = 0;
  return ioctl(fd_.Get(), FIONREAD, &bytes) == 0 && bytes > 0;
}

void InotifyWatch::Drain(const std::function<void(int, uint32_t, const char*)>& on_event) {
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd_.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // Each record is a fixed header followed by `len` name bytes, so the next record starts `size`
    // bytes further on; a header that does not fit ends the buffer.
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      const ssize_t size = static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (at + size > n) break;
      const char* name = e->len > 0 ? e->name : "";
      on_event((e->mask & IN_Q_OVERFLOW) != 0 ? -1 : e->wd, e->mask, name);
      at += size;
    }
  }
}

bool IsStoreFileEvent(const std::string& store_file_name, const char* event_name) {
  if (event_name == nullptr || store_file_name.empty()) return false;
  const size_t len = store_file_name.size();
  if (std::strncmp(event_name, store_file_name.c_str(), len) != 0) return false;
  const char* rest = event_name + len;
  // For "store.db", the names "store.db" and "store.db-wal" match, but "store.dbx" does not.
  return *rest == '\0' || std::strcmp(rest, "-wal") == 0 || std::strcmp(rest, "-journal") == 0;
}

}  // namespace orvi::driver
