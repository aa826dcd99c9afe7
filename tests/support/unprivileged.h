#pragma once
// A piece of a test run as the unprivileged user `nobody` (uid and gid 65534, no supplementary
// groups), in a forked child, for tests of what a local user without rights can do. The test
// process must run as root; the body runs after fork(), so it keeps to system calls and code
// that does not allocate, and its result is the child's exit code (0..255).

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace orvi::testing {

inline constexpr uid_t kNobodyUid = 65534;
inline constexpr gid_t kNobodyGid = 65534;

inline bool RunningAsRoot() { return geteuid() == 0; }

// The child's pid, or -1. Exit code 254: the privileges could not be dropped.
inline pid_t StartAsNobody(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (setgroups(0, nullptr) != 0 || setgid(kNobodyGid) != 0 || setuid(kNobodyUid) != 0 ||
      getuid() != kNobodyUid || geteuid() != kNobodyUid) {
    _exit(254);
  }
  _exit(body() & 0xFF);
}

// The exit code, or -1 when the child did not exit normally.
inline int WaitChild(pid_t pid) {
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

inline int RunAsNobody(const std::function<int()>& body) {
  const pid_t pid = StartAsNobody(body);
  return pid < 0 ? -1 : WaitChild(pid);
}

}  // namespace orvi::testing
