#pragma once
// Runs the real ORVI2KService from the build tree as a child process with its own environment
// and its standard error in a file.

#include <cstdlib>
#include <string>
#include <vector>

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

}  // namespace orvi::testing
