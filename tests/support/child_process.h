#pragma once
// A program started for a test: its own environment, standard error in a file, optional pipes
// to its standard input and from its standard output. Killed (SIGKILL) and reaped in the
// destructor when it is still running, so no test leaves a process behind.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "tests/support/temp_root.h"

namespace orvi::testing {

inline std::string BinaryDir() {
  if (const char* dir = std::getenv("ORVI_BINARY_DIR")) return dir;
#ifdef ORVI_TEST_BINARY_DIR
  return ORVI_TEST_BINARY_DIR;
#else
  return ".";
#endif
}

inline std::string SourceDir() {
#ifdef ORVI_TEST_SOURCE_DIR
  return ORVI_TEST_SOURCE_DIR;
#else
  return ".";
#endif
}

class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> env;  // NAME=value; PATH and the sanitizers' options are added
    bool inherit_env = false;      // start from this process's whole environment instead
    std::string stderr_path;       // empty: inherit
    bool pipe_stdin = false;
    bool pipe_stdout = false;
    std::string stdout_path;       // when not piped: a file (may be stderr_path), or empty to inherit
  };

  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               Options options)
      : stderr_path_(options.stderr_path) {
    if (options.inherit_env) {
      std::vector<std::string> all;
      for (char** e = environ; *e != nullptr; ++e) all.emplace_back(*e);
      all.insert(all.end(), options.env.begin(), options.env.end());
      options.env = std::move(all);
    } else {
      for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* v = std::getenv(name)) options.env.push_back(std::string(name) + "=" + v);
      }
    }
    std::vector<std::string> argv_text = {program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : options.env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1};
    if (options.pipe_stdin && pipe2(in_pipe, O_CLOEXEC) != 0) return;
    if (options.pipe_stdout && pipe2(out_pipe, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Ends with the test even when the test itself is killed.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (!stderr_path_.empty()) {
        const int err = open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) dup2(err, STDERR_FILENO);
      }
      if (options.pipe_stdin) dup2(in_pipe[0], STDIN_FILENO);
      if (options.pipe_stdout) {
        dup2(out_pipe[1], STDOUT_FILENO);
      } else if (!options.stdout_path.empty() && options.stdout_path == stderr_path_) {
        dup2(STDERR_FILENO, STDOUT_FILENO);  // one file, one offset
      } else if (!options.stdout_path.empty()) {
        const int out = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) dup2(out, STDOUT_FILENO);
      }
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    if (options.pipe_stdin) {
      close(in_pipe[0]);
      stdin_.Reset(in_pipe[1]);
    }
    if (options.pipe_stdout) {
      close(out_pipe[1]);
      stdout_.Reset(out_pipe[0]);
    }
    pidfd_.Reset(pid_ > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)) : -1);
  }

  ~ChildProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0 && pidfd_.Valid(); }
  pid_t pid() const { return pid_; }
  void Signal(int signo) {
    if (pid_ > 0 && !exited_) kill(pid_, signo);
  }

  // The exit code; -1 when it did not end within the safety bound or ended by a signal.
  int WaitExit(int safety_ms = 30000) {
    const int status = WaitStatus(safety_ms);
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The raw wait status; -1 when it did not end within the safety bound.
  int WaitStatus(int safety_ms = 30000) {
    if (!Started()) return -1;
    if (!exited_) {
      pollfd p{pidfd_.Get(), POLLIN, 0};
      if (poll(&p, 1, safety_ms) <= 0) return -1;
      waitpid(pid_, &status_, 0);
      exited_ = true;
    }
    return status_;
  }
  bool Running() {
    if (exited_) return false;
    pollfd p{pidfd_.Get(), POLLIN, 0};
    return poll(&p, 1, 0) == 0;
  }

  std::string Stderr() const { return ReadWholeFile(stderr_path_); }

  // Writes one line to the child's standard input.
  bool SendLine(const std::string& line) {
    const std::string text = line + "\n";
    return write(stdin_.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  // The next line of its standard output, without the newline; empty when none came within
  // the safety bound or the pipe ended.
  std::string ReadLine(int safety_ms = 20000) {
    for (;;) {
      const size_t nl = pending_.find('\n');
      if (nl != std::string::npos) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return line;
      }
      pollfd p{stdout_.Get(), POLLIN, 0};
      if (poll(&p, 1, safety_ms) <= 0) return {};
      char buffer[512];
      const ssize_t n = read(stdout_.Get(), buffer, sizeof buffer);
      if (n <= 0) return {};
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  std::string stderr_path_;
  pid_t pid_ = -1;
  platform::UniqueFd pidfd_;
  platform::UniqueFd stdin_;
  platform::UniqueFd stdout_;
  std::string pending_;
  bool exited_ = false;
  int status_ = 0;
};

// Runs a program to its end and returns its standard output (and the exit code).
inline std::string RunToEnd(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<std::string>& env, int* exit_code,
                            const std::string& scratch_dir) {
  ChildProcess::Options o;
  o.env = env;
  o.stdout_path = scratch_dir + "/run.out";
  o.stderr_path = scratch_dir + "/run.err";
  ChildProcess child(program, args, o);
  const int code = child.WaitExit();
  if (exit_code != nullptr) *exit_code = code;
  return ReadWholeFile(o.stdout_path) + ReadWholeFile(o.stderr_path);
}

}  // namespace orvi::testing
