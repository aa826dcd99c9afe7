/*
 * Support for running agsim in tests: AgsimProcess starts the binary in a fresh temporary folder
 * with a configuration file and a ports file, waits for its readiness line, and parses the ports
 * file into a key-to-address map that the Port, PtyPath and ServerAddress lookups read. Pause and
 * Resume stop and continue the process with SIGSTOP and SIGCONT, and Stop resumes it before
 * signalling. Client wraps a loopback TCP socket whose reads each wait through poll with a timeout
 * per call, and ConnectWhenFree retries its connect while the connection is refused.
 */
#include "agsim_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace orvi::agsim::testing {
namespace {

uint64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Monotonic milliseconds, so deadlines do not move with the wall clock.
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

int Remaining(uint64_t deadline) {
  uint64_t now = NowMs();
  // Clamps to 0 once the deadline has passed, so the result is always a usable poll timeout and 0
  // marks the end.
  return now >= deadline ? 0 : static_cast<int>(deadline - now);
}

}  // namespace

std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  // Keeps the low 8 bits of each value, so 255 becomes 0xFF and 256 would become 0.
  for (int b : v) out.push_back(static_cast<uint8_t>(b));
  return out;
}

AgsimProcess::~AgsimProcess() { Stop(); }

bool AgsimProcess::Start(const std::string& config, std::string* error, std::vector<std::string> extra_args) {
  // Each Start makes a new folder for the configuration and the ports file.
  dir_ = std::make_unique<orvi::testing::TempDir>("agsim-test");
  if (!dir_->Valid()) {
    *error = "mkdtemp failed";
    return false;
  }
  {
    // The stream closes at the end of this block, so the file is complete before agsim starts.
    std::ofstream f(config_path());
    f << config;
  }
  const std::string ports_file = dir() + "/ports";
  // Extra arguments go between the ports file and the configuration path, which stays last.
  std::vector<std::string> args{"--ports-file", ports_file};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  args.push_back(config_path());
  orvi::testing::ChildProcess::Options o;
  o.inherit_env = true;
  o.pipe_stdout = true;
  process_ = std::make_unique<orvi::testing::ChildProcess>(AGSIM_BINARY, args, o);
  if (!process_->Started()) {
    *error = "fork failed";
    return false;
  }
  std::string seen;
  const uint64_t deadline = NowMs() + 10000;
  for (;;) {
    // Each read gets what is left of the 10 s deadline. An empty result counts as a timeout once
    // the deadline is gone, or as an exit if the process is no longer running; any other line is
    // kept for the error text.
    const std::string line = process_->ReadLine(Remaining(deadline));
    if (line == "agsim ready") break;
    if (line.empty() && Remaining(deadline) == 0) {
      *error = "agsim did not become ready; output: " + seen;
      return false;
    }
    if (line.empty() && !process_->Running()) {
      *error = "agsim ended before it was ready; output: " + seen;
      return false;
    }
    seen += line + "\n";
  }
  // Read only after the ready line, when agsim has written the ports file.
  std::ifstream f(ports_file);
  std::stringstream text;
  text << f.rdbuf();
  ports_text_ = text.str();
  std::istringstream lines(ports_text_);
  std::string line;
  // "line SERVER GENERAL SPECIFIC KIND WHERE" is stored under "SERVER SPECIFIC KIND", dropping
  // GENERAL; "server NAME TYPE KIND WHERE" under "server NAME"; "discovery KIND WHERE" under
  // "discovery". Blank lines and other tags are skipped, and a later entry with the same key
  // replaces an earlier one.
  while (std::getline(lines, line)) {
    std::istringstream w(line);
    std::string tag, server, general, specific, kind, where;
    if (!(w >> tag)) continue;
    if (tag == "line") {
      w >> server >> general >> specific >> kind >> where;
      ports_[server + " " + specific + " " + kind] = where;
    } else if (tag == "server") {
      std::string type;
      w >> server >> type >> kind >> where;
      ports_["server " + server] = where;
    } else if (tag == "discovery") {
      w >> kind >> where;
      ports_["discovery"] = where;
    }
  }
  return true;
}

void AgsimProcess::Signal(int signo) {
  if (process_ != nullptr) process_->Signal(signo);
}

bool AgsimProcess::Pause() {
  if (process_ == nullptr || !process_->Running()) return false;
  process_->Signal(SIGSTOP);
  // Set before the stop is confirmed, so Resume sends SIGCONT even when Pause returns false.
  paused_ = true;
  const std::string stat_path = "/proc/" + std::to_string(process_->pid()) + "/stat";
  // Checks /proc for state 'T' (stopped) every millisecond, for up to 5 s.
  const uint64_t deadline = NowMs() + 5000;
  do {
    std::ifstream f(stat_path);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // "pid (comm) S ...": the state follows the command's closing parenthesis.
    const size_t close = text.rfind(')');
    // rfind takes the last ')', since the command name may contain one; the state letter is two
    // characters after it, past the space.
    if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T') return true;
    usleep(1000);
  } while (Remaining(deadline) > 0);
  return false;
}

void AgsimProcess::Resume() {
  if (process_ != nullptr && paused_) process_->Signal(SIGCONT);
  paused_ = false;
}

int AgsimProcess::Stop(int signo) {
  // A stopped process does not act on the signal until it is continued, so Resume comes first.
  Resume();
  // If agsim has already ended, only its status is collected; -1 when Start never made a process.
  if (process_ == nullptr || !process_->Running()) return process_ ? process_->WaitStatus() : -1;
  process_->Signal(signo);
  return process_->WaitStatus();
}

uint16_t AgsimProcess::Port(const std::string& server, const std::string& line, const std::string& kind) const {
  return PortOf(server + " " + line + " " + kind);
}

uint16_t AgsimProcess::ServerPort(const std::string& server) const { return PortOf("server " + server); }

std::string AgsimProcess::ServerAddress(const std::string& server) const {
  auto it = ports_.find("server " + server);
  return it == ports_.end() ? std::string() : it->second.substr(0, it->second.rfind(':'));
}

uint16_t AgsimProcess::DiscoveryPort() const { return PortOf("discovery"); }

uint16_t AgsimProcess::PortOf(const std::string& key) const {
  auto it = ports_.find(key);
  if (it == ports_.end()) return 0;
  return static_cast<uint16_t>(std::atoi(it->second.substr(it->second.rfind(':') + 1).c_str()));
}

std::string AgsimProcess::PtyPath(const std::string& server, const std::string& line) const {
  auto it = ports_.find(server + " " + line + " pty");
  return it == ports_.end() ? std::string() : it->second;
}

bool Client::Connect(const std::string& address, uint16_t port, int* err) {
  // Each call replaces any previous socket.
  fd_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  int r = connect(fd_.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  // errno is copied right after connect, before the descriptor is reset.
  if (err != nullptr) *err = r == 0 ? 0 : errno;
  if (r != 0) fd_.Reset();
  return r == 0;
}

bool Client::Send(const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns sending to a closed peer into an error instead of SIGPIPE; partial sends
    // go on from `done`, and EINTR retries.
    ssize_t n = send(fd_.Get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::vector<uint8_t> Client::Read(size_t n, int wait_ms) {
  std::vector<uint8_t> out;
  while (out.size() < n) {
    pollfd p{fd_.Get(), POLLIN, 0};
    // Each chunk waits up to wait_ms, so the whole call can take longer; a timeout or poll error
    // returns what came so far.
    if (poll(&p, 1, wait_ms) <= 0) break;
    uint8_t buf[4096];
    // Never asks for more than is still missing, so bytes past `n` stay in the socket for the next
    // read.
    ssize_t r = recv(fd_.Get(), buf, std::min(sizeof buf, n - out.size()), 0);
    if (r <= 0) break;
    out.insert(out.end(), buf, buf + r);
  }
  return out;
}

std::string Client::ReadUntil(const std::string& suffix, int wait_ms) {
  std::string out;
  while (out.size() < suffix.size() || out.compare(out.size() - suffix.size(), suffix.size(), suffix) != 0) {
    // One byte at a time, so nothing after the suffix is consumed; on a timeout or close the
    // partial text is returned.
    auto b = Read(1, wait_ms);
    if (b.empty()) break;
    out.push_back(static_cast<char>(b[0]));
  }
  return out;
}

std::vector<uint8_t> Client::ReadToEnd(bool* closed, int wait_ms) {
  std::vector<uint8_t> out;
  *closed = false;
  for (;;) {
    pollfd p{fd_.Get(), POLLIN, 0};
    // A quiet wait_ms returns with `closed` still false.
    if (poll(&p, 1, wait_ms) <= 0) return out;
    uint8_t buf[4096];
    ssize_t r = recv(fd_.Get(), buf, sizeof buf, 0);
    if (r < 0 && errno == EINTR) continue;
    // EOF and any receive error other than EINTR, such as a reset, both count as closed.
    if (r <= 0) {
      *closed = true;
      return out;
    }
    out.insert(out.end(), buf, buf + r);
  }
}

bool ConnectWhenFree(Client& c, uint16_t port, int wait_ms) {
  const uint64_t deadline = NowMs() + static_cast<uint64_t>(wait_ms);
  for (;;) {
    int err = 0;
    if (c.Connect(port, &err)) return true;
    // Only ECONNREFUSED is retried, every 10 ms until the deadline; any other error fails at once.
    if (err != ECONNREFUSED || Remaining(deadline) == 0) return false;
    usleep(10000);
  }
}

}  // namespace orvi::agsim::testing
