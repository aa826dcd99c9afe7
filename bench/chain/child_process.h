#pragma once
// A program of the chain started by the bench or a fault test: its own environment, standard
// error (and optionally standard output) in files. Killed (SIGKILL) and reaped by the destructor
// when it still runs, and killed by the kernel if the starter dies first, so no run leaves a
// process behind.
//
// Used by one thread.

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace orvi::bench {

class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> env;  // NAME=value; PATH and the sanitizers' options are added
    std::string stderr_path;       // empty: /dev/null
    std::string stdout_path;       // empty: /dev/null
  };

  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;

  // false when the program could not be started (a running one is killed first).
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const Options& options);
  bool Started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void Signal(int signo);
  // Waits up to wait_ms for the end. The raw waitpid status, or -1 when it still runs.
  int Wait(int wait_ms);
  // SIGKILL and reap.
  void Kill();
  bool Running();
  const std::string& stderr_path() const { return stderr_path_; }

 private:
  void Reset();

  pid_t pid_ = -1;
  platform::UniqueFd pidfd_;
  bool exited_ = false;
  int status_ = 0;
  std::string stderr_path_;
};

// "exit 0", "exit 3", "signal 9 (Killed)", "running".
std::string DescribeStatus(int status);

std::string ReadFileText(const std::string& path);

}  // namespace orvi::bench
