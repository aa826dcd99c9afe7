/*
 * Read and write wrappers for a backend's descriptors that retry when a signal interrupts them,
 * plus a helper that empties a descriptor.
 */
#include "agsim/backend.h"

#include <unistd.h>

#include <cerrno>

namespace orvi::agsim {

ssize_t Backend::Read(std::span<uint8_t> buf) {
  ssize_t n;
  do {
    n = ::read(ReadFd(), buf.data(), buf.size());
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t Backend::Write(std::span<const uint8_t> data) {
  ssize_t n;
  do {
    n = ::write(WriteFd(), data.data(), data.size());
  } while (n < 0 && errno == EINTR);
  return n;
}

// Reads until end of file or any error other than EINTR, such as EAGAIN on an empty non-blocking
// descriptor; a negative fd does nothing.
void DrainFd(int fd) {
  if (fd < 0) return;
  uint8_t buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

}  // namespace orvi::agsim
