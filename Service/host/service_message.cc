/*
 * Writes a caption and text to standard error as one line, with both parts escaped through
 * OneLine. A mutex that is never destroyed keeps lines from different threads whole.
 */
#include "Service/host/service_message.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "Service/host/one_line.h"

namespace orvi::host {

void ShowServiceMessage(std::string_view caption, std::string_view text) {
  static auto* mutex = new std::mutex;  // never destroyed: sessions may report while exiting
  std::string line;
  if (!caption.empty()) {
    line += OneLine(caption);
    line += ": ";
  }
  line += OneLine(text);
  line += '\n';
  std::lock_guard lock(*mutex);
  size_t done = 0;
  // Partial writes and EINTR are retried until the whole line is out. Any other error, or a
  // zero-byte write, drops the rest without reporting it.
  while (done < line.size()) {
    ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace orvi::host
