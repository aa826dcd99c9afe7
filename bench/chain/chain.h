#pragma once
// Our whole chain on this machine, for the bench and the fault tests: a fresh ORVI_ROOT with a
// configuration store, ORVIDriver and ORVI2KService started on it, ports mapped to TCP
// listeners on 127.0.0.1 (a loopback peer or agsim), and agsim itself when a run needs a line
// that behaves like an AG Server's.
//
// Setting up a chain points this process's ORVI_ROOT at the chain's folder, so the store calls
// made here and by the programs meet in one store; one chain at a time per process.
// Used by one thread.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bench/chain/child_process.h"

namespace orvi::bench {

struct ChainPrograms {
  std::string service;  // ORVI2KService
  std::string driver;   // ORVIDriver
  std::string agsim;
};

// The server name every mapping of a chain uses; the store's IP server list points it at
// 127.0.0.1.
inline constexpr char kChainServer[] = "bench";

class Chain {
 public:
  explicit Chain(ChainPrograms programs) : programs_(std::move(programs)) {}
  ~Chain();
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

  // A fresh folder under /tmp with the product's keys and the IP server entry. false with
  // `error` on failure.
  bool Init(std::string* error);
  const std::string& root() const { return root_; }
  // Leaves the folder (logs included) in place when the chain ends.
  void KeepFolder() { keep_ = true; }

  // A port key and a mapping to TCP port `tcp_port` of the chain's server, over "Raw" or
  // "Telnet"; the mapping is replaced if the port has one.
  bool MapPort(const std::string& port, const std::string& protocol, uint16_t tcp_port,
               uint32_t connect_time_s, std::string* error);
  // The port key's "OpenWait" (ms before a Telnet or Raw connect; 2000 when absent).
  bool SetOpenWait(const std::string& port, uint32_t wait_ms);
  // The port's mapping record as stored, for tests that break it on purpose.
  bool WriteMappingBytes(const std::string& port, const std::vector<uint8_t>& bytes);

  // Lets go of this process's connection to the store, so that the program closing it last
  // folds its journal into the file; the next store call here opens it again.
  void ReleaseStore();

  // Start a program and wait until it serves: the service's sockets; the driver's control
  // socket and, unless told otherwise, the links of every mapped port. The event log goes to
  // root()/events.log.
  bool StartService(std::string* error);
  bool StartDriver(std::string* error, bool wait_for_links = true);
  ChildProcess& service() { return service_; }
  ChildProcess& driver() { return driver_; }
  // SIGTERM and wait; the exit status as DescribeStatus() words it.
  std::string StopService();
  std::string StopDriver();

  // agsim on `config`, ports file read back. false with `error`.
  bool StartAgsim(const std::string& config, std::string* error);
  ChildProcess& agsim() { return agsim_; }
  // "SERVER SPECIFIC KIND" of the ports file (kind "telnet" or "raw") -> TCP port; 0 if none.
  uint16_t AgsimPort(const std::string& server, const std::string& line,
                     const std::string& kind) const;

  std::string LinkPath(const std::string& port) const { return root_ + "/dev/" + port; }
  std::string RunDir() const { return root_ + "/run"; }
  std::string StorePath() const { return root_ + "/registry.db"; }
  std::string EventLog() const;
  std::string ServiceLog() const;
  std::string DriverLog() const;
  std::string AgsimLog() const;
  // The last lines of every log, for a failure message.
  std::string LogTails(size_t lines = 15) const;

 private:
  std::vector<std::string> Env() const;

  ChainPrograms programs_;
  std::string root_;
  bool keep_ = false;
  std::vector<std::string> ports_;
  ChildProcess service_;
  ChildProcess driver_;
  ChildProcess agsim_;
  std::map<std::string, uint16_t> agsim_ports_;
};

}  // namespace orvi::bench
