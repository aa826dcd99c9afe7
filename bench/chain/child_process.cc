/*
 * Runs a program as a child with a chosen environment and redirected output, and tracks it through
 * a pidfd so that waits can time out. Start forks and execs; Wait polls the pidfd for the exit,
 * reaps the child once and caches its status, so later Wait, Running and Signal calls do not touch
 * a reaped pid. Kill, Start and destruction end a live child with SIGKILL and reap it before
 * forgetting it.
 */
#include "bench/chain/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace orvi::bench {

namespace {

// An empty path sends the stream to /dev/null; O_APPEND keeps output from earlier runs to the same
// path, and if the open fails the child keeps the parent's stream.
void Redirect(const std::string& path, int target) {
  const int fd = open(path.empty() ? "/dev/null" : path.c_str(),
                      O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) dup2(fd, target);
}

}  // namespace

ChildProcess::~ChildProcess() { Kill(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_),
      pidfd_(std::move(other.pidfd_)),
      exited_(other.exited_),
      status_(other.status_),
      stderr_path_(std::move(other.stderr_path_)) {
  // The moved-from object forgets the pid, so its destructor does not kill the child.
  other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // Ends any child this object already owns before taking over the other's.
    Kill();
    pid_ = other.pid_;
    pidfd_ = std::move(other.pidfd_);
    exited_ = other.exited_;
    status_ = other.status_;
    stderr_path_ = std::move(other.stderr_path_);
    other.pid_ = -1;
  }
  return *this;
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const Options& options) {
  Kill();
  std::vector<std::string> env = options.env;
  // Only these variables pass through from this process; everything else comes from options.env.
  for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  }
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  stderr_path_ = options.stderr_path;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // SIGKILL follows if the parent dies; the getppid check covers a parent that died before prctl
    // took effect.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    Redirect(options.stdout_path, STDOUT_FILENO);
    Redirect(options.stderr_path, STDERR_FILENO);
    const int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, STDIN_FILENO);
    sigset_t none;
    // The signal mask survives exec, so it is cleared here to let SIGTERM from a stop reach the
    // program.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // execve takes the path as given, with no PATH search; exit 127 marks a failed exec.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  pid_ = pid;
  exited_ = false;
  status_ = 0;
  // Without a pidfd Wait could not time out, so the child is killed and Start fails.
  pidfd_.Reset(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)));
  if (!pidfd_.Valid()) {
    Kill();
    return false;
  }
  return true;
}

void ChildProcess::Signal(int signo) {
  if (pid_ > 0 && !exited_) kill(pid_, signo);
}

int ChildProcess::Wait(int wait_ms) {
  if (pid_ <= 0) return -1;
  if (!exited_) {
    pollfd p{pidfd_.Get(), POLLIN, 0};
    int n;
    // The pidfd turns readable when the process exits; -1 comes back if it still runs after
    // wait_ms, and wait_ms -1 waits forever.
    while ((n = poll(&p, 1, wait_ms)) < 0 && errno == EINTR) {
    }
    if (n <= 0) return -1;
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    exited_ = true;
  }
  return status_;
}

// True only until the exit is seen; the first call after the exit reaps the child.
bool ChildProcess::Running() { return pid_ > 0 && Wait(0) == -1; }

void ChildProcess::Kill() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    Wait(-1);
  }
  Reset();
}

void ChildProcess::Reset() {
  pid_ = -1;
  pidfd_.Reset();
  exited_ = false;
  status_ = 0;
}

std::string DescribeStatus(int status) {
  // -1 is what Wait gives for a child that has not ended.
  if (status == -1) return "running";
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    return "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  }
  return "status " + std::to_string(status);
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace orvi::bench
