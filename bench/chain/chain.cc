/*
 * Builds and runs the whole chain in one temporary folder. Init makes the folder, points this
 * process's ORVI_ROOT at it and seeds the store; MapPort and SetOpenWait write port keys and
 * mapping records; the Start methods launch the service, driver and agsim as children and poll
 * until each is serving. The store is shared with the children through ORVI_ROOT in their
 * environment, so Init has to come before any store call or start, and ports should be mapped
 * before StartDriver, which waits for a link per mapped port. The destructor kills every child
 * before removing the folder.
 */
#include "bench/chain/chain.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/chain/app_port.h"
#include "bench/chain/steady_ns.h"
#include "common/ip_server_list.h"
#include "common/port_keys.h"
#include "common/registry_paths.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"
#include "platform/registry/registry.h"
#include "tests/support/product_keys.h"

namespace orvi::bench {

namespace {

// How long a start waits to see a program serving, and how long a stop waits after SIGTERM before
// killing.
constexpr int kStartWaitMs = 20000;
constexpr int kStopWaitMs = 30000;

bool Fail(std::string* error, const std::string& what) {
  if (error != nullptr) *error = what;
  return false;
}

// Keeps a sliding window of the last `lines` lines, each indented four spaces under its heading in
// LogTails; empty text gives an empty string.
std::string Tail(const std::string& text, size_t lines) {
  std::deque<std::string> kept;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    kept.push_back(line);
    if (kept.size() > lines) kept.pop_front();
  }
  std::string out;
  for (const auto& l : kept) out += "    " + l + "\n";
  return out;
}

// Wait returns -1 while the child still runs, so -1 here means the stop wait ran out; the child is
// then killed and the result says it did not stop instead of giving a status.
std::string Stop(ChildProcess& p) {
  if (!p.Started()) return "not started";
  p.Signal(SIGTERM);
  const int status = p.Wait(kStopWaitMs);
  if (status == -1) {
    p.Kill();
    return "did not stop on SIGTERM";
  }
  return DescribeStatus(status);
}

}  // namespace

// Children are killed first so none is still writing in the folder while it is removed; removal
// errors are absorbed by the error_code.
Chain::~Chain() {
  service_.Kill();
  driver_.Kill();
  agsim_.Kill();
  if (!keep_ && !root_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
}

bool Chain::Init(std::string* error) {
  // mkdtemp replaces the Xs in place, so the template has to be a writable array.
  char tmpl[] = "/tmp/orvi-chain-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return Fail(error, "cannot make a folder under /tmp");
  root_ = tmpl;
  // Set before any store call, so the keys created below land in the new folder's store.
  setenv("ORVI_ROOT", root_.c_str(), 1);
  std::string failed;
  if (!orvi::testing::CreateProductKeys(&failed)) {
    return Fail(error, "cannot create the store key " + failed);
  }
  // Points kChainServer, which every mapping names, at the loopback address.
  if (common::WriteIpServerEntry(kChainServer, "127.0.0.1", "DADI") != reg::ERROR_SUCCESS) {
    return Fail(error, "cannot write the IP server entry");
  }
  return true;
}

bool Chain::MapPort(const std::string& port, const std::string& protocol, uint16_t tcp_port,
                    uint32_t connect_time_s, std::string* error) {
  if (common::CreatePortKey(port.c_str(), 0, connect_time_s) != reg::ERROR_SUCCESS) {
    return Fail(error, "cannot create the port key of " + port);
  }
  std::vector<uint8_t> record;
  // The record is a multi-string: each field ends with a NUL and one more NUL ends the list. For
  // port COM5 over Telnet to 2001 it reads IP, Telnet, 2001, 1, four unset fields, 1, bench, line,
  // line.
  for (const std::string& e :
       {std::string("IP"), protocol, std::to_string(tcp_port), std::string("1"),
        std::string(common::kUnsetText), std::string(common::kUnsetText),
        std::string(common::kUnsetText), std::string(common::kUnsetText), std::string("1"),
        std::string(kChainServer), std::string("line"), std::string("line")}) {
    record.insert(record.end(), e.begin(), e.end());
    record.push_back(0);
  }
  record.push_back(0);
  if (!WriteMappingBytes(port, record)) return Fail(error, "cannot write the mapping of " + port);
  // Each port is listed once, so remapping a port does not make StartDriver wait for its link
  // twice.
  bool known = false;
  for (const auto& p : ports_) known = known || p == port;
  if (!known) ports_.push_back(port);
  return true;
}

bool Chain::SetOpenWait(const std::string& port, uint32_t wait_ms) {
  std::string key_name;
  // Looks for the port key whose second value equals `port`; an empty name afterwards means none
  // matched.
  common::EnumPortKeys(common::kServicePortKeys, [&](const char* name, const char* dos_devices) {
    if (port != dos_devices) return true;
    key_name = name;
    return false;
  });
  if (key_name.empty()) return false;
  reg::Key key;
  const std::string path = std::string(common::kPortParametersKeyPath) + "\\" + key_name;
  if (reg::RegOpenKeyEx(reg::Key::LocalMachine(), path.c_str(), reg::KEY_ALL_ACCESS, key) !=
      reg::ERROR_SUCCESS) {
    return false;
  }
  // REG_DWORD data is little-endian: 2000 ms (0x7D0) is stored as D0 07 00 00.
  const uint8_t data[4] = {static_cast<uint8_t>(wait_ms), static_cast<uint8_t>(wait_ms >> 8),
                           static_cast<uint8_t>(wait_ms >> 16), static_cast<uint8_t>(wait_ms >> 24)};
  return reg::RegSetValueEx(key, "OpenWait", reg::REG_DWORD, data, sizeof data) ==
         reg::ERROR_SUCCESS;
}

bool Chain::WriteMappingBytes(const std::string& port, const std::vector<uint8_t>& bytes) {
  reg::Key product;
  if (reg::RegOpenKeyEx(reg::Key::LocalMachine(), common::kProductKeyPath, reg::KEY_ALL_ACCESS,
                        product) != reg::ERROR_SUCCESS) {
    return false;
  }
  // The value is named after the port, so writing it replaces any earlier mapping of that port.
  return reg::RegSetValueEx(product, port.c_str(), reg::REG_MULTI_SZ, bytes.data(),
                            static_cast<reg::Dword>(bytes.size())) == reg::ERROR_SUCCESS;
}

std::vector<std::string> Chain::Env() const {
  return {"ORVI_ROOT=" + root_, "ORVI_EVENT_LOG=" + EventLog()};
}

bool Chain::StartService(std::string* error) {
  // The last socket the service makes; a killed service leaves its files behind, so only a new
  // file tells that this start is serving.
  const std::string last_socket = RunDir() + "/DataWrite";
  struct stat st{};
  // Inode numbers come back quickly after an unlink: the inode and its change time together
  // tell a new file from the stale one.
  const bool had_stale = stat(last_socket.c_str(), &st) == 0;
  const ino_t stale_ino = had_stale ? st.st_ino : 0;
  const timespec stale_ctime = had_stale ? st.st_ctim : timespec{};
  const auto is_stale = [&](const struct stat& now) {
    return had_stale && now.st_ino == stale_ino && now.st_ctim.tv_sec == stale_ctime.tv_sec &&
           now.st_ctim.tv_nsec == stale_ctime.tv_nsec;
  };
  ChildProcess::Options o;
  o.env = Env();
  o.stderr_path = root_ + "/service.stderr";
  if (!service_.Start(programs_.service, {}, o)) return Fail(error, "cannot start the service");
  const uint64_t deadline = SteadyNs() + kStartWaitMs * 1000000ull;
  // Loops until the path exists, is a socket and is not the stale file; a service that exits
  // meanwhile ends the wait at once with its status instead of waiting out the 20 s.
  while (stat(last_socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || is_stale(st)) {
    if (!service_.Running()) {
      return Fail(error, "the service ended at start (" + DescribeStatus(service_.Wait(0)) + ")");
    }
    if (SteadyNs() > deadline) return Fail(error, "the service offers no sockets");
    usleep(10000);
  }
  return true;
}

void Chain::ReleaseStore() {
  // Pointing the default store elsewhere for one call drops the cached connection.
  const std::string parked = root_ + "/parked";
  platform::MakeDirs(parked, 0700);
  setenv("ORVI_ROOT", parked.c_str(), 1);
  reg::Key key;
  reg::RegOpenKeyEx(reg::Key::LocalMachine(), common::kProductKeyPath, reg::KEY_READ, key);
  // Restored at once, so the next store call opens the chain's own store again.
  setenv("ORVI_ROOT", root_.c_str(), 1);
}

namespace {

// The driver answers on its control socket only from its serving loop, which it enters after
// reading its ports.
bool DriverAnswers(const std::string& run_dir) {
  // SOCK_SEQPACKET keeps the request and the reply as whole messages.
  platform::UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = run_dir + "/DriverControl";
  // A path too long for sun_path cannot be connected to and counts as not answering; the copy
  // includes the terminating NUL.
  if (!fd.Valid() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
  const char request[] = "STATUS";
  if (send(fd.Get(), request, sizeof request - 1, MSG_NOSIGNAL) < 0) return false;
  pollfd p{fd.Get(), POLLIN, 0};
  // Any non-empty reply within 5 s counts as an answer; its content is not checked.
  if (poll(&p, 1, 5000) <= 0) return false;
  char reply[256];
  return recv(fd.Get(), reply, sizeof reply, 0) > 0;
}

}  // namespace

bool Chain::StartDriver(std::string* error, bool wait_for_links) {
  ChildProcess::Options o;
  o.env = Env();
  o.stderr_path = root_ + "/driver.stderr";
  if (!driver_.Start(programs_.driver, {}, o)) return Fail(error, "cannot start the driver");
  const uint64_t deadline = SteadyNs() + kStartWaitMs * 1000000ull;
  // Each attempt opens a new connection; polls every 10 ms until the driver answers, exits or 20 s
  // pass.
  while (!DriverAnswers(RunDir())) {
    if (!driver_.Running()) {
      return Fail(error, "the driver ended at start (" + DescribeStatus(driver_.Wait(0)) + ")");
    }
    if (SteadyNs() > deadline) return Fail(error, "the driver does not answer");
    usleep(10000);
  }
  if (!wait_for_links) return true;
  // Each link gets the same allowance, 20 s plus 50 ms per mapped port, e.g. 20150 ms for three
  // ports; the waits run one after another.
  const int wait = kStartWaitMs + static_cast<int>(ports_.size()) * 50;
  for (const auto& port : ports_) {
    if (!WaitForPath(LinkPath(port), wait)) {
      // A link that never came is reported with the driver's exit status when the driver has
      // already ended.
      if (!driver_.Running()) {
        return Fail(error, "the driver ended at start (" + DescribeStatus(driver_.Wait(0)) + ")");
      }
      return Fail(error, "the driver made no link for " + port);
    }
  }
  return true;
}

std::string Chain::StopService() { return Stop(service_); }
std::string Chain::StopDriver() { return Stop(driver_); }

bool Chain::StartAgsim(const std::string& config, std::string* error) {
  const std::string config_path = root_ + "/agsim.conf";
  const std::string ports_path = root_ + "/agsim.ports";
  {
    // Scoped so the file is flushed and closed before agsim starts and reads it.
    std::ofstream f(config_path);
    f << config;
    if (!f) return Fail(error, "cannot write the agsim configuration");
  }
  std::error_code ec;
  // An old ports file would satisfy the wait below at once, so it goes before agsim starts.
  std::filesystem::remove(ports_path, ec);
  // No Env here: agsim gets no ORVI_ROOT, only the variables Start passes through.
  ChildProcess::Options o;
  o.stderr_path = root_ + "/agsim.stderr";
  if (!agsim_.Start(programs_.agsim, {"--ports-file", ports_path, config_path}, o)) {
    return Fail(error, "cannot start agsim");
  }
  if (!WaitForPath(ports_path, kStartWaitMs)) {
    return Fail(error, "agsim wrote no ports file (" + DescribeStatus(agsim_.Wait(0)) + ")");
  }
  agsim_ports_.clear();
  std::ifstream in(ports_path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string what, server, general, specific, kind, address;
    if (!(words >> what) || what != "line") continue;
    if (!(words >> server >> general >> specific >> kind >> address)) continue;
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos) continue;
    agsim_ports_[server + " " + specific + " " + kind] =
        static_cast<uint16_t>(std::stoi(address.substr(colon + 1)));
  }
  return true;
}

uint16_t Chain::AgsimPort(const std::string& server, const std::string& line,
                          const std::string& kind) const {
  // The key is built the same way as in StartAgsim.
  const auto it = agsim_ports_.find(server + " " + line + " " + kind);
  return it == agsim_ports_.end() ? 0 : it->second;
}

std::string Chain::EventLog() const { return root_ + "/events.log"; }
std::string Chain::ServiceLog() const { return ReadFileText(root_ + "/service.stderr"); }
std::string Chain::DriverLog() const { return ReadFileText(root_ + "/driver.stderr"); }
std::string Chain::AgsimLog() const { return ReadFileText(root_ + "/agsim.stderr"); }

// Reads every log anew at each call; a log file that does not exist gives an empty section.
std::string Chain::LogTails(size_t lines) const {
  return "  service:\n" + Tail(ServiceLog(), lines) + "  driver:\n" + Tail(DriverLog(), lines) +
         "  events:\n" + Tail(ReadFileText(EventLog()), lines) + "  agsim:\n" +
         Tail(AgsimLog(), lines);
}

}  // namespace orvi::bench
