/*
 * Resolves each runtime location in the same order. A non-empty ORVI_ROOT wins; otherwise an
 * effective user id of 0 picks the system place; otherwise the per-user XDG folders are used,
 * falling back under HOME or /tmp.
 */
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace orvi::platform {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable and an empty one both come back empty, so both fall through to the next
  // choice.
  return v ? std::string(v) : std::string();
}

std::string Root() { return Env("ORVI_ROOT"); }

std::string UserStateHome() {
  std::string s = Env("XDG_STATE_HOME");
  if (!s.empty()) return s;
  std::string home = Env("HOME");
  return (home.empty() ? std::string("/tmp") : home) + "/.local/state";
}

std::string UserRuntimeDir() {
  std::string s = Env("XDG_RUNTIME_DIR");
  if (!s.empty()) return s;
  // Keyed by the real user id; for example, uid 1000 gives /tmp/orvi-1000.
  return "/tmp/orvi-" + std::to_string(getuid());
}

}  // namespace

std::string StorePath() {
  std::string root = Root();
  if (!root.empty()) return root + "/registry.db";
  if (geteuid() == 0) return "/var/lib/orvi/registry.db";
  return UserStateHome() + "/orvi/registry.db";
}

std::string RunDir() {
  std::string root = Root();
  if (!root.empty()) return root + "/run";
  if (geteuid() == 0) return "/run/orvi";
  return UserRuntimeDir() + "/orvi";
}

std::string PortLinkDir() {
  std::string root = Root();
  if (!root.empty()) return root + "/dev";
  if (geteuid() == 0) return "/dev/orvi";
  return UserRuntimeDir() + "/orvi/dev";
}

std::string UnitDir() {
  std::string root = Root();
  if (!root.empty()) return root + "/systemd";
  if (geteuid() == 0) return "/etc/systemd/system";
  return {};
}

bool MakeDirs(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  // Starts at index 1 so a leading '/' is not taken as an empty parent. For "/a/b/c", this loop
  // makes "/a" and "/a/b".
  for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
    std::string parent = path.substr(0, pos);
    if (mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
  struct stat st{};
  // mkdir also reports EEXIST for a plain file, so stat confirms that a directory is actually
  // there.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace orvi::platform
