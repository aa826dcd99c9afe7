#pragma once
// The two sides of the comparison: how the application reaches a remote end through our chain
// (a port link of ORVIDriver, served by ORVI2KService) or through socat (a pty link of its
// own). Both reach the same listeners, so a figure differs only in the relay.

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/chain/chain.h"
#include "bench/harness/socat_relay.h"

namespace orvi::bench {

// The remote ends a figure needs.
enum class Target {
  kRawSink,
  kRawSource,
  kTelnetSink,
  kTelnetSource,
  kEchoLineRaw,     // an agsim echo line
  kEchoLineTelnet,  // an agsim echo line, over Telnet
  kEchoPeer,        // the loopback peer's echo listener; many ports at once
};

class Side {
 public:
  virtual ~Side() = default;
  virtual const char* Name() const = 0;
  // Paths of `count` ports that reach `target`; false with `error`.
  virtual bool Ports(Target target, size_t count, std::vector<std::string>* paths,
                     std::string* error) = 0;
  // After the application has closed the ports: the relay lets go of them. false with `error`.
  virtual bool Release(std::string* error) = 0;
  // The processes whose CPU time and memory the figures count.
  virtual std::vector<pid_t> Processes() const = 0;
};

// Ports are mapped before the chain starts: a list of port names per target.
class OursSide final : public Side {
 public:
  explicit OursSide(Chain& chain) : chain_(chain) {}
  void Assign(Target target, std::vector<std::string> ports) { ports_[target] = std::move(ports); }
  const char* Name() const override { return "ORVI2000"; }
  bool Ports(Target target, size_t count, std::vector<std::string>* paths,
             std::string* error) override;
  bool Release(std::string*) override { return true; }
  std::vector<pid_t> Processes() const override;

 private:
  Chain& chain_;
  std::map<Target, std::vector<std::string>> ports_;
};

// One socat per port, started for the figure and gone after it.
class SocatSide final : public Side {
 public:
  SocatSide(std::string socat, std::string folder) : socat_(std::move(socat)), folder_(std::move(folder)) {}
  void Assign(Target target, uint16_t tcp_port) { tcp_ports_[target] = tcp_port; }
  const char* Name() const override { return "socat"; }
  bool Ports(Target target, size_t count, std::vector<std::string>* paths,
             std::string* error) override;
  bool Release(std::string* error) override;
  std::vector<pid_t> Processes() const override;

 private:
  std::string socat_;
  std::string folder_;
  std::map<Target, uint16_t> tcp_ports_;
  std::vector<std::unique_ptr<SocatRelay>> relays_;
  size_t serial_ = 0;
};

}  // namespace orvi::bench
