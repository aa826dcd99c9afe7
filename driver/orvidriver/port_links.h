#pragma once
// The port-link directory: one symbolic link per port, named after it (COM5 -> /dev/pts/3).
// A link is replaced in one rename, so an application opening the port by name reaches either
// the old pty or the new one, never nothing.

#include <string>

namespace orvi::driver {

class PortLinks {
 public:
  explicit PortLinks(std::string dir) : dir_(std::move(dir)) {}

  // Creates the directory. 0, or -1 with errno.
  int Prepare();
  // Removes links into /dev/pts that a driver which ended without cleaning up left behind;
  // other files stay. Returns the number removed.
  int RemoveStale();
  // Points `port` at `target`. 0, or -1 with errno.
  int Point(const std::string& port, const std::string& target);
  // Removes the port's link when it is a symbolic link. 0, or -1 with errno.
  int Remove(const std::string& port);

  std::string PathOf(const std::string& port) const { return dir_ + "/" + port; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

}  // namespace orvi::driver
