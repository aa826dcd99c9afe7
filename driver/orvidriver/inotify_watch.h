#pragma once
// One inotify instance for the driver: the store's folder (port keys added or removed) and the
// /dev/pts node of every port (an application's open, close and writes). A write's event comes
// once its bytes are in the pty; it tells the driver that the application has written since
// the pty was last read empty (identical events in a row are merged, so a stream of writes
// costs one event per wake-up). Reads never wake the driver.
//
// Used by the driver's thread only.

#include <sys/inotify.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/unique_fd.h"

namespace orvi::driver {

inline constexpr uint32_t kPortNodeEvents = IN_OPEN | IN_MODIFY | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE;
inline constexpr uint32_t kStoreFolderEvents =
    IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE;

class InotifyWatch {
 public:
  // 0, or -1 with errno.
  int Open();
  int fd() const { return fd_.Get(); }
  // A watch descriptor (>= 0), or -1 with errno.
  int Add(const std::string& path, uint32_t mask);
  void Remove(int wd);
  // Whether events wait to be read.
  bool Pending() const;

  // Reads every event waiting and hands each to `on_event`: watch descriptor (-1 for a queue
  // overflow), event mask, file name (empty for a watched file itself).
  void Drain(const std::function<void(int wd, uint32_t mask, const char* name)>& on_event);

 private:
  platform::UniqueFd fd_;
};

// Whether an event in the store's folder touches the store: the file itself or its write-ahead
// log, never its shared-memory index (which readers touch too).
bool IsStoreFileEvent(const std::string& store_file_name, const char* event_name);

}  // namespace orvi::driver
