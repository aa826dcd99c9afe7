#pragma once
// Runs the agsim binary for a test (through the one test launcher): writes a configuration into
// a fresh folder, starts agsim with a ports file, waits for "agsim ready", and reads the ports.
// SIGTERM at the end.

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_root.h"

namespace orvi::agsim::testing {

class AgsimProcess {
 public:
  AgsimProcess() = default;
  AgsimProcess(const AgsimProcess&) = delete;
  AgsimProcess& operator=(const AgsimProcess&) = delete;
  ~AgsimProcess();

  // Starts agsim on `config`; false (with `error`) if it did not become ready.
  bool Start(const std::string& config, std::string* error, std::vector<std::string> extra_args = {});
  // Sends the signal and waits; the exit status as waitpid reports it, or -1.
  int Stop(int signo = SIGTERM);
  // Sends a signal without waiting.
  void Signal(int signo);
  // Stops agsim (SIGSTOP) and returns once it is stopped, so that what a test does meanwhile
  // is certain to happen before agsim's loop sees it; false if it did not stop. Resume
  // continues it; Stop resumes it first.
  bool Pause();
  void Resume();

  // "SERVER SPECIFIC KIND", "server NAME", "discovery" -> "127.0.0.1:PORT" or the pty path.
  const std::map<std::string, std::string>& ports() const { return ports_; }
  uint16_t Port(const std::string& server, const std::string& line, const std::string& kind) const;
  std::string PtyPath(const std::string& server, const std::string& line) const;
  uint16_t ServerPort(const std::string& server) const;
  // The address a server listens on, as the ports file says.
  std::string ServerAddress(const std::string& server) const;
  uint16_t DiscoveryPort() const;
  const std::string& dir() const { return dir_->path(); }
  const std::string& ports_text() const { return ports_text_; }
  std::string config_path() const { return dir() + "/agsim.conf"; }

 private:
  uint16_t PortOf(const std::string& key) const;

  std::unique_ptr<orvi::testing::TempDir> dir_;
  std::unique_ptr<orvi::testing::ChildProcess> process_;
  std::map<std::string, std::string> ports_;
  std::string ports_text_;
  bool paused_ = false;
};

// A blocking-with-deadline TCP client on 127.0.0.1.
class Client {
 public:
  // errno of the failed connect in `*err` (0 on success).
  bool Connect(uint16_t port, int* err = nullptr) { return Connect("127.0.0.1", port, err); }
  bool Connect(const std::string& address, uint16_t port, int* err = nullptr);
  bool Send(const std::vector<uint8_t>& bytes);
  bool Send(const std::string& text) { return Send(std::vector<uint8_t>(text.begin(), text.end())); }
  // Reads until `n` bytes came, the peer closed, or `wait_ms` passed without data.
  std::vector<uint8_t> Read(size_t n, int wait_ms = 5000);
  // Reads until the bytes read so far end with `suffix`.
  std::string ReadUntil(const std::string& suffix, int wait_ms = 5000);
  // Reads everything until the peer closes; `closed` tells whether it did.
  std::vector<uint8_t> ReadToEnd(bool* closed, int wait_ms = 5000);
  void Close() { fd_.Reset(); }
  int fd() const { return fd_.Get(); }

 private:
  platform::UniqueFd fd_;
};

// Connects, retrying while refused, for up to `wait_ms` (a line frees its port after the
// previous client has gone).
bool ConnectWhenFree(Client& c, uint16_t port, int wait_ms = 5000);

std::vector<uint8_t> Bytes(std::initializer_list<int> v);

}  // namespace orvi::agsim::testing
