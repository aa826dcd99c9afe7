/*
 * Drives a serial port from the application side with non-blocking calls: each transfer tries the
 * read or write first and polls only when the kernel answers EAGAIN, so the deadline is checked
 * between attempts. Deadlines are absolute steady-clock nanoseconds, turned back into poll
 * milliseconds before every wait. Failures are sorted into a PortEnd, with EIO and ENXIO counted
 * as a hang-up. Open has to succeed before any transfer, since every call uses the stored
 * descriptor.
 */
#include "bench/chain/app_port.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "bench/chain/steady_ns.h"

namespace orvi::bench {

namespace {

// Rounds up to whole milliseconds, so a deadline 1 ns away still gives a 1 ms poll; e.g. 1,500,001
// ns left gives (1,500,001 + 999,999) / 1,000,000 = 2. 0 means the deadline has passed, which
// callers treat as a timeout.
int RemainingMs(uint64_t deadline_ns) {
  const uint64_t now = SteadyNs();
  if (now >= deadline_ns) return 0;
  return static_cast<int>((deadline_ns - now + 999999) / 1000000);
}

// A negative timeout counts as 0: the call still makes one attempt but never waits.
uint64_t Deadline(int timeout_ms) {
  return SteadyNs() + static_cast<uint64_t>(std::max(timeout_ms, 0)) * 1000000ull;
}

// A pty whose master is gone answers EIO; so do its polls, with POLLHUP.
bool HungUp(int err) { return err == EIO || err == ENXIO; }

}  // namespace

const char* PortEndText(PortEnd end) {
  switch (end) {
    case PortEnd::kDone: return "done";
    case PortEnd::kTimeout: return "timed out";
    case PortEnd::kHangUp: return "hung up";
    case PortEnd::kError: return "failed";
  }
  return "?";
}

int AppPort::Open(const std::string& path) {
  // O_NONBLOCK makes read and write return EAGAIN instead of blocking, which the transfer loops
  // need to keep their deadlines; O_NOCTTY keeps the port from becoming this process's controlling
  // terminal.
  platform::UniqueFd fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) return errno;
  termios t{};
  if (tcgetattr(fd.Get(), &t) != 0) return errno;
  // Raw mode turns off line editing, echo and character translation, so bytes pass unchanged.
  cfmakeraw(&t);
  cfsetispeed(&t, B115200);
  cfsetospeed(&t, B115200);
  if (tcsetattr(fd.Get(), TCSANOW, &t) != 0) return errno;
  // The stored descriptor changes only after every termios step succeeded, so a failed Open leaves
  // any earlier port in place.
  fd_ = std::move(fd);
  return 0;
}

PortEnd AppPort::WriteAll(std::span<const uint8_t> bytes, int timeout_ms, size_t* written) {
  const uint64_t deadline = Deadline(timeout_ms);
  size_t done = 0;
  PortEnd end = PortEnd::kDone;
  while (done < bytes.size()) {
    const ssize_t n = write(fd_.Get(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    // A signal interrupted the write; it is retried with the same deadline.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      end = HungUp(errno) ? PortEnd::kHangUp : PortEnd::kError;
      break;
    }
    // Reached on EAGAIN or a zero-byte write: waits for room until the deadline.
    pollfd p{fd_.Get(), POLLOUT, 0};
    const int wait = RemainingMs(deadline);
    if (wait == 0) {
      end = PortEnd::kTimeout;
      break;
    }
    if (poll(&p, 1, wait) < 0 && errno != EINTR) {
      end = PortEnd::kError;
      break;
    }
    // Counted as a hang-up only when the port is not also writable; otherwise the loop retries the
    // write.
    if ((p.revents & (POLLHUP | POLLERR)) != 0 && (p.revents & POLLOUT) == 0) {
      end = PortEnd::kHangUp;
      break;
    }
  }
  // Set on every end, timeout and failure included, so the caller knows how much reached the port.
  if (written != nullptr) *written = done;
  return end;
}

PortEnd AppPort::Read(size_t want, std::vector<uint8_t>* out, int timeout_ms) {
  const uint64_t deadline = Deadline(timeout_ms);
  size_t got = 0;
  uint8_t buffer[65536];
  while (got < want) {
    // Never asks for more than is still wanted, so at most `want` bytes are appended; with
    // SIZE_MAX each read can fill the whole 64 KiB buffer.
    const ssize_t n = read(fd_.Get(), buffer, std::min(sizeof buffer, want - got));
    if (n > 0) {
      out->insert(out->end(), buffer, buffer + n);
      got += static_cast<size_t>(n);
      continue;
    }
    // End of file on the port counts as a hang-up.
    if (n == 0) return PortEnd::kHangUp;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return HungUp(errno) ? PortEnd::kHangUp : PortEnd::kError;
    pollfd p{fd_.Get(), POLLIN, 0};
    const int wait = RemainingMs(deadline);
    if (wait == 0) return PortEnd::kTimeout;
    if (poll(&p, 1, wait) < 0 && errno != EINTR) return PortEnd::kError;
  }
  return PortEnd::kDone;
}

PortEnd AppPort::ReadUntilHangUp(std::vector<uint8_t>* out, int timeout_ms) {
  // SIZE_MAX is never reached, so this ends only on hang-up, timeout or error, and a hang-up is
  // its normal end.
  return Read(SIZE_MAX, out, timeout_ms);
}

size_t AppPort::ReadAvailable(std::vector<uint8_t>* out) {
  uint8_t buffer[65536];
  const ssize_t n = read(fd_.Get(), buffer, sizeof buffer);
  // EAGAIN and errors both give 0, so no data and a failure look the same here.
  if (n <= 0) return 0;
  out->insert(out->end(), buffer, buffer + n);
  return static_cast<size_t>(n);
}

bool WaitForPath(const std::string& path, int timeout_ms) {
  const uint64_t deadline = Deadline(timeout_ms);
  for (;;) {
    // Checked before the deadline, so a path that already exists is found even with timeout 0;
    // retried every 10 ms.
    if (access(path.c_str(), R_OK | W_OK) == 0) return true;
    if (RemainingMs(deadline) == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace orvi::bench
