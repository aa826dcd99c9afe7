#pragma once
// Search: the tree rebuilt from the store, discovery's IP and IPX servers merged in, and one
// login worker per server whose login outcome becomes its image. The frame's 500 ms timer ends
// the search once no worker runs. UI thread only (the workers report through LoginReporter).

#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "console/servers/login_worker.h"
#include "console/servers/search_address_cache.h"
#include "console/servers/search_plan.h"

namespace orvi::console {

class MainFrame;

class SearchController : public QObject {
  Q_OBJECT

 public:
  explicit SearchController(MainFrame& frame);
  ~SearchController() override;

  // The Search command after its in-progress check.
  void Run();
  bool AnyWorkerRunning() const { return pool_->AnyRunning(); }
  int WorkersStarted() const { return pool_->Started(); }
  // Stops the workers' reports and waits up to bound_ms for them; returns how many still run.
  int ShutdownWorkers(int bound_ms);

  // What the last discovery reported.
  int IpCount() const { return ip_count_; }
  int IpxCount() const { return ipx_count_; }
  void SetIpCount(int count) { ip_count_ = count; }
  void SetIpxCount(int count) { ipx_count_ = count; }
  const std::vector<DiscoveredServer>& DiscoveredIp() const { return discovered_ip_; }
  SearchAddressCache& Addresses() { return addresses_; }

 private slots:
  void OnLoginStarted(int kind, QString server_name);
  void OnLoginFinished(int kind, QString server_name, int result);

 private:
  MainFrame& frame_;
  LoginReporter reporter_;
  std::unique_ptr<LoginWorkerPool> pool_;
  std::vector<DiscoveredServer> discovered_ip_;
  SearchAddressCache addresses_;
  int ip_count_ = 0;
  int ipx_count_ = 0;
};

}  // namespace orvi::console
