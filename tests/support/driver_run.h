#pragma once
// The real ORVIDriver, started for a test on a fresh ORVI_ROOT, with a service manager's notify
// socket to wait for READY=1, and helpers for the port links it makes.

#include <poll.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_service.h"
#include "tests/support/notify_listener.h"
#include "tests/support/temp_root.h"

namespace orvi::driver::testing {

using orvi::testing::BinaryDir;
using orvi::testing::ChildProcess;
using orvi::testing::NotifyListener;
using orvi::testing::ReadWholeFile;
using orvi::testing::RunToEnd;
using orvi::testing::SourceDir;
using orvi::testing::TempRoot;

inline std::string DriverProgram() { return BinaryDir() + "/driver/orvidriver/ORVIDriver"; }
inline std::string PreloadLibrary() {
  return BinaryDir() + "/driver/preload/liborvi_preload.so";
}

class DriverRun {
 public:
  explicit DriverRun(const TempRoot& root) : root_(root), notify_(root / "notify.sock") {}

  // Starts ORVIDriver and waits for READY=1.
  bool Start() {
    ChildProcess::Options o;
    o.env = {"ORVI_ROOT=" + root_.path(), "NOTIFY_SOCKET=" + notify_.path()};
    o.stderr_path = root_ / ("driver" + std::to_string(++starts_) + ".log");
    process_ = std::make_unique<ChildProcess>(DriverProgram(), std::vector<std::string>{}, o);
    return process_->Started() && notify_.WaitFor("READY=1");
  }
  ChildProcess& process() { return *process_; }
  bool Running() const { return process_ && process_->Running(); }
  std::string Log() const { return process_ ? process_->Stderr() : std::string(); }
  // SIGTERM and the exit code.
  int Stop() {
    process_->Signal(SIGTERM);
    return process_->WaitExit();
  }

  std::string Link(const std::string& port) const { return root_ / ("dev/" + port); }
  std::string LinkTarget(const std::string& port) const {
    char target[128] = {};
    const ssize_t n = readlink(Link(port).c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
  }

  // Waits until the port's link exists (or is gone) and, when `not_target` is given, points
  // somewhere else than that.
  bool WaitLink(const std::string& port, bool present, const std::string& not_target = "",
                int safety_ms = 20000) {
    platform::UniqueFd in(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    const std::string dir = root_ / "dev";
    inotify_add_watch(in.Get(), dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM);
    const int64_t end = NowMs() + safety_ms;
    for (;;) {
      const std::string target = LinkTarget(port);
      if (present && !target.empty() && target != not_target) return true;
      if (!present && target.empty()) return true;
      const int64_t left = end - NowMs();
      if (left <= 0) return false;
      pollfd p{in.Get(), POLLIN, 0};
      poll(&p, 1, static_cast<int>(left));
      char buffer[4096];
      while (read(in.Get(), buffer, sizeof buffer) > 0) {
      }
    }
  }

  // `ORVIDriver status ARGS...`: its output and exit code.
  std::string Status(const std::vector<std::string>& args, int* exit_code = nullptr) {
    std::vector<std::string> all = {"status"};
    all.insert(all.end(), args.begin(), args.end());
    return RunToEnd(DriverProgram(), all, {"ORVI_ROOT=" + root_.path()}, exit_code, root_.path());
  }
  // Runs the status command until its output contains `text`; false when it never did within
  // the safety bound. The driver takes a reply in its own time, so a test asks again.
  bool WaitStatus(const std::string& port, const std::string& text, int safety_ms = 20000) {
    const int64_t end = NowMs() + safety_ms;
    while (NowMs() < end) {
      if (Status({port}).find(text) != std::string::npos) return true;
      usleep(20000);
    }
    return false;
  }

 private:
  const TempRoot& root_;
  NotifyListener notify_;
  std::unique_ptr<ChildProcess> process_;
  int starts_ = 0;
};

// The application's side: a port opened through its link like any serial port.
class App {
 public:
  bool Open(const std::string& path, int extra_flags = 0) {
    fd_.Reset(open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | extra_flags));
    return fd_.Valid();
  }
  int fd() const { return fd_.Get(); }
  void Close() { fd_.Reset(); }

  bool Write(const Bytes& bytes) { return WriteAll(fd_.Get(), bytes); }
  Bytes Read(size_t n, int safety_ms = 10000) { return ReadBytes(fd_.Get(), n, safety_ms); }

  // True once the port is hung up: poll reports POLLHUP and a read gives end of file.
  bool HungUp(int safety_ms = 10000) {
    const int64_t end = NowMs() + safety_ms;
    for (;;) {
      const int64_t left = end - NowMs();
      if (left <= 0) return false;
      pollfd p{fd_.Get(), POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      if ((p.revents & POLLHUP) != 0) {
        uint8_t b;
        return read(fd_.Get(), &b, 1) == 0;
      }
      uint8_t buffer[4096];
      if (read(fd_.Get(), buffer, sizeof buffer) <= 0) return false;  // data still coming
    }
  }

  bool SetRate(speed_t rate, tcflag_t set_cflag = 0, tcflag_t clear_cflag = 0) {
    termios t{};
    if (tcgetattr(fd_.Get(), &t) != 0) return false;
    cfsetispeed(&t, rate);
    cfsetospeed(&t, rate);
    t.c_cflag = (t.c_cflag & ~clear_cflag) | set_cflag;
    return tcsetattr(fd_.Get(), TCSANOW, &t) == 0;
  }

 private:
  platform::UniqueFd fd_;
};

inline Bytes OpenBatch(const std::string& port, Bytes settings_and_lines) {
  Bytes b;
  b.reserve(2 + port.size() + settings_and_lines.size());
  b.push_back(0x01);
  for (char c : port) b.push_back(static_cast<uint8_t>(c));
  b.push_back(0x00);
  for (uint8_t v : settings_and_lines) b.push_back(v);
  return b;
}

// The open of a port at its first settings (raw 9600 8N1): open, rate, format, DTR on, RTS on.
inline Bytes DefaultOpenBatch(const std::string& port) {
  return OpenBatch(port, {0x02, 0x80, 0x25, 0x00, 0x00, 0x03, 8, 0, 0, 0x04, 0x05});
}

inline Bytes PatternBytes(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<uint8_t>(x);
  }
  return b;
}

}  // namespace orvi::driver::testing
