#pragma once
// Runs the real ORVI2KService from the build tree as a child process with its own environment,
// its standard error in a file, and a service manager's notify socket.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "tests/support/child_process.h"

namespace orvi::testing {

inline std::string ServiceProgram() {
  const char* dir = std::getenv("ORVI_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/Service/host/ORVI2KService";
}

inline std::string ReadFile(const std::string& path) { return ReadWholeFile(path); }

// The service with its standard output beside its standard error ("<stderr_path>.stdout").
class ServiceProcess {
 public:
  // `env` holds "NAME=value" entries; PATH (and the sanitizers' options) are passed on,
  // nothing else of this process.
  ServiceProcess(std::vector<std::string> args, std::vector<std::string> env,
                 std::string stderr_path)
      : child_(ServiceProgram(), args, Options(std::move(env), std::move(stderr_path))) {}

  bool Started() const { return child_.Started(); }
  void Signal(int signal_number) { child_.Signal(signal_number); }
  // The exit code, or -1 when the process did not end within the safety bound or was killed.
  int WaitExit(int safety_ms = 30000) { return child_.WaitExit(safety_ms); }
  bool HasExited() { return !child_.Running(); }
  std::string Stderr() const { return child_.Stderr(); }
  std::string Stdout() const { return ReadFile(stdout_path_); }

 private:
  ChildProcess::Options Options(std::vector<std::string> env, std::string stderr_path) {
    ChildProcess::Options o;
    o.env = std::move(env);
    stdout_path_ = stderr_path + ".stdout";
    o.stdout_path = stdout_path_;
    o.stderr_path = std::move(stderr_path);
    return o;
  }

  std::string stdout_path_;
  ChildProcess child_;
};

// The service manager's end of NOTIFY_SOCKET: collects every datagram.
class NotifyListener {
 public:
  explicit NotifyListener(std::string path) : path_(std::move(path)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    fd_.Reset(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (bind(fd_.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fd_.Reset();
  }
  const std::string& path() const { return path_; }
  bool Valid() const { return fd_.Valid(); }

  // Reads datagrams until one contains `word`; false when none came within the safety bound.
  bool WaitFor(const std::string& word, int safety_ms = 30000) {
    for (;;) {
      for (size_t i = seen_; i < messages_.size(); ++i) {
        if (messages_[i].find(word) != std::string::npos) {
          seen_ = i + 1;
          return true;
        }
      }
      seen_ = messages_.size();
      pollfd p{fd_.Get(), POLLIN, 0};
      if (poll(&p, 1, safety_ms) <= 0) return false;
      char buffer[1024];
      ssize_t n = recv(fd_.Get(), buffer, sizeof buffer, 0);
      if (n > 0) messages_.emplace_back(buffer, static_cast<size_t>(n));
    }
  }
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  std::string path_;
  platform::UniqueFd fd_;
  std::vector<std::string> messages_;
  size_t seen_ = 0;
};

}  // namespace orvi::testing
