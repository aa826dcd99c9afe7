/*
 * Manages a directory of per-port symbolic links: each is made under a hidden name and renamed
 * over the port's name, and only symbolic links are replaced or removed.
 */
#include "driver/orvidriver/port_links.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/paths.h"

namespace orvi::driver {

namespace {

constexpr char kPtsPrefix[] = "/dev/pts/";

}  // namespace

int PortLinks::Prepare() { return platform::MakeDirs(dir_, 0755) ? 0 : -1; }

int PortLinks::RemoveStale() {
  DIR* d = opendir(dir_.c_str());
  if (d == nullptr) return 0;
  int removed = 0;
  while (dirent* e = readdir(d)) {
    const std::string path = dir_ + "/" + e->d_name;
    char target[256];
    // readlink does not terminate the string, hence the byte kept free; a file that is not a link
    // fails and is skipped.
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (std::strncmp(target, kPtsPrefix, sizeof kPtsPrefix - 1) == 0 && unlink(path.c_str()) == 0) {
      ++removed;
    }
  }
  closedir(d);
  return removed;
}

int PortLinks::Point(const std::string& port, const std::string& target) {
  const std::string path = PathOf(port);
  struct stat st{};
  if (lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    errno = EEXIST;  // someone else's file: leave it
    return -1;
  }
  const std::string aside = dir_ + "/." + port + ".new";
  // A leftover from an earlier failed try would make symlink fail with EEXIST.
  unlink(aside.c_str());
  if (symlink(target.c_str(), aside.c_str()) != 0) return -1;
  if (rename(aside.c_str(), path.c_str()) != 0) {
    // errno is saved so the caller sees the rename's cause, not unlink's.
    const int saved = errno;
    unlink(aside.c_str());
    errno = saved;
    return -1;
  }
  return 0;
}

int PortLinks::Remove(const std::string& port) {
  const std::string path = PathOf(port);
  struct stat st{};
  // A link already absent counts as removed.
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : -1;
  if (!S_ISLNK(st.st_mode)) {
    errno = EEXIST;
    return -1;
  }
  return unlink(path.c_str());
}

}  // namespace orvi::driver
