#pragma once
// Runs the real ORVI2KService from the build tree as a child process with its own environment,
// its standard error in a file, and a service manager's notify socket.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace orvi::testing {

inline std::string ServiceProgram() {
  const char* dir = std::getenv("ORVI_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/Service/host/ORVI2KService";
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ServiceProcess {
 public:
  // `env` holds "NAME=value" entries; PATH is passed on, nothing else of this process.
  ServiceProcess(std::vector<std::string> args, std::vector<std::string> env,
                 std::string stderr_path)
      : stderr_path_(std::move(stderr_path)) {
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    std::vector<std::string> argv_text = {ServiceProgram()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      int err = open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) dup2(err, STDERR_FILENO);
      int out = open((stderr_path_ + ".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out >= 0) dup2(out, STDOUT_FILENO);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    pidfd_.Reset(pid_ > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)) : -1);
  }
  ~ServiceProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }

  bool Started() const { return pid_ > 0 && pidfd_.Valid(); }
  void Signal(int signal_number) { kill(pid_, signal_number); }
  // The exit code, or -1 when the process did not end within the safety bound or was killed.
  int WaitExit(int safety_ms = 30000) {
    if (!exited_) {
      pollfd p{pidfd_.Get(), POLLIN, 0};
      if (poll(&p, 1, safety_ms) <= 0) return -1;
      waitpid(pid_, &status_, 0);
      exited_ = true;
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }
  bool HasExited() {
    pollfd p{pidfd_.Get(), POLLIN, 0};
    return exited_ || poll(&p, 1, 0) > 0;
  }
  std::string Stderr() const { return ReadFile(stderr_path_); }
  std::string Stdout() const { return ReadFile(stderr_path_ + ".stdout"); }

 private:
  std::string stderr_path_;
  pid_t pid_ = -1;
  platform::UniqueFd pidfd_;
  bool exited_ = false;
  int status_ = 0;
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
