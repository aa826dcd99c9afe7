#pragma once
// The service's end of the four sockets, played by a test: listens on ControlRead,
// ControlWrite, DataRead and DataWrite in a run folder and hands out each set the driver
// connects. The test reads the driver's requests and application bytes and writes replies and
// line bytes itself, so it sees every byte the driver sends.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace orvi::driver::testing {

using Bytes = std::vector<uint8_t>;

inline int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reads until `n` bytes came, the peer closed, or `safety_ms` passed without the rest.
inline Bytes ReadBytes(int fd, size_t n, int safety_ms = 10000) {
  Bytes out;
  const int64_t end = NowMs() + safety_ms;
  while (out.size() < n) {
    const int64_t left = end - NowMs();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
    uint8_t buffer[65536];
    const size_t want = std::min(sizeof buffer, n - out.size());
    const ssize_t got = recv(fd, buffer, want, MSG_DONTWAIT);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      // Not a socket (a pty, a pipe): plain read.
      const ssize_t r = read(fd, buffer, want);
      if (r <= 0) break;
      out.insert(out.end(), buffer, buffer + r);
      continue;
    }
    out.insert(out.end(), buffer, buffer + got);
  }
  return out;
}

inline bool WriteAll(int fd, const Bytes& bytes, int safety_ms = 10000) {
  size_t done = 0;
  const int64_t end = NowMs() + safety_ms;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    const int64_t left = end - NowMs();
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(left));
  }
  return true;
}

// One pipe set as the service holds it.
struct FakeSession {
  platform::UniqueFd control_read;   // the service writes replies here
  platform::UniqueFd control_write;  // and reads requests here
  platform::UniqueFd data_read;      // writes line bytes here
  platform::UniqueFd data_write;     // reads application bytes here

  Bytes Requests(size_t n, int safety_ms = 10000) {
    return ReadBytes(control_write.Get(), n, safety_ms);
  }
  // Whatever requests are waiting right now (no waiting for more).
  Bytes WaitingRequests() {
    Bytes out;
    uint8_t buffer[1024];
    for (;;) {
      const ssize_t n = recv(control_write.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) return out;
      out.insert(out.end(), buffer, buffer + n);
    }
  }
  bool Reply(const Bytes& bytes) { return WriteAll(control_read.Get(), bytes); }
  bool SendLineBytes(const Bytes& bytes) { return WriteAll(data_read.Get(), bytes); }
  Bytes AppBytes(size_t n, int safety_ms = 10000) {
    return ReadBytes(data_write.Get(), n, safety_ms);
  }
  // RepSent with a count.
  bool ReplySent(uint32_t count) {
    return Reply({0x45, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                  static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)});
  }
  // The service's answer to ReqClosePort: RepClosed on both read pipes, then its side closes.
  bool AnswerClose() {
    const bool ok = Reply({0x7E}) && SendLineBytes({0x7E});
    Close();
    return ok;
  }
  // True when the driver has closed its end of ControlRead within the safety bound.
  bool DriverClosed(int safety_ms = 10000) {
    const int64_t end = NowMs() + safety_ms;
    for (;;) {
      uint8_t b[256];
      const int64_t left = end - NowMs();
      if (left <= 0) return false;
      pollfd p{control_write.Get(), POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      const ssize_t n = recv(control_write.Get(), b, sizeof b, MSG_DONTWAIT);
      if (n == 0) return true;
      if (n < 0 && errno != EAGAIN) return true;
    }
  }
  void Close() {
    control_read.Reset();
    control_write.Reset();
    data_read.Reset();
    data_write.Reset();
  }
};

class FakeService {
 public:
  explicit FakeService(const std::string& run_dir) : run_dir_(run_dir) {
    mkdir(run_dir.c_str(), 0755);
    const char* names[] = {"ControlRead", "ControlWrite", "DataRead", "DataWrite"};
    for (int i = 0; i < 4; ++i) {
      const std::string path = run_dir + "/" + names[i];
      unlink(path.c_str());
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
      platform::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
      if (!fd || bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
          listen(fd.Get(), 16) != 0) {
        return;
      }
      listeners_[i] = std::move(fd);
    }
    ok_ = true;
  }
  ~FakeService() { Stop(); }

  bool ok() const { return ok_; }

  // The next set the driver connects; null when none came within the safety bound.
  std::unique_ptr<FakeSession> AcceptSet(int safety_ms = 10000) {
    auto s = std::make_unique<FakeSession>();
    platform::UniqueFd* slots[4] = {&s->control_read, &s->control_write, &s->data_read,
                                    &s->data_write};
    const int64_t end = NowMs() + safety_ms;
    for (;;) {
      bool all = true;
      pollfd p[4];
      for (int i = 0; i < 4; ++i) {
        if (!slots[i]->Valid()) {
          slots[i]->Reset(accept4(listeners_[i].Get(), nullptr, nullptr, SOCK_CLOEXEC));
        }
        all = all && slots[i]->Valid();
        p[i] = pollfd{slots[i]->Valid() ? -1 : listeners_[i].Get(), POLLIN, 0};
      }
      if (all) return s;
      const int64_t left = end - NowMs();
      if (left <= 0) return nullptr;
      poll(p, 4, static_cast<int>(left));
    }
  }

  // Closes the listeners and removes the socket files: the service is gone.
  void Stop() {
    const char* names[] = {"ControlRead", "ControlWrite", "DataRead", "DataWrite"};
    for (int i = 0; i < 4; ++i) {
      if (listeners_[i]) {
        listeners_[i].Reset();
        unlink((run_dir_ + "/" + names[i]).c_str());
      }
    }
  }

 private:
  std::string run_dir_;
  platform::UniqueFd listeners_[4];
  bool ok_ = false;
};

}  // namespace orvi::driver::testing
