#pragma once
// ORVIDriver's body: one virtual serial port per port key in the store, each a pty behind a
// link in the port-link directory, with this system's serial device map entries while it runs.
// Port keys added or removed are picked up from the store's changes and on Rescan(). A store
// that cannot be read changes no port: applications keep theirs until it reads again.
//
// Run() runs on one thread, which owns everything here; Stop() and Rescan() may be called from
// any thread (a signal-handling thread in the program).

#include <poll.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/orvidriver/control_server.h"
#include "driver/orvidriver/inotify_watch.h"
#include "driver/orvidriver/port.h"
#include "driver/orvidriver/port_links.h"
#include "platform/clock.h"
#include "platform/event.h"

namespace orvi::driver {

// Store changes come in bursts (a write touches the store and its log); one rescan follows
// the last of them after this long.
inline constexpr uint32_t kRescanSettleMs = 100;

// How long a stopping driver waits for the service to answer the closes of open ports.
inline constexpr uint32_t kFinishWaitMs = 2000;

// Start() results besides 0.
inline constexpr int kStartFailed = 1;
inline constexpr int kStartAlreadyRunning = 2;

class DriverDaemon final : public PortObserver, public PortDirectory {
 public:
  explicit DriverDaemon(platform::Clock& clock);
  ~DriverDaemon() override;

  // Folders, the control socket, the store watch, the ports, and READY=1 to systemd.
  // 0, kStartFailed or kStartAlreadyRunning (reported on standard error).
  int Start();
  // Serves until Stop(), then removes the ports, their links and their serial device map
  // entries.
  void Run();
  void Stop() { stop_.Set(); }
  void Rescan() { rescan_.Set(); }

  // For tests on the same thread as Run() (before or after it).
  size_t port_count() const { return ports_.size(); }

  Port* FindPortByName(const std::string& name) override;
  Port* FindPortByDevice(dev_t device) override;
  void ForEachPort(const std::function<void(const Port&)>& visit) override;

 private:
  void ModemStatusChanged(Port& port, uint8_t old_status, uint8_t new_status) override;
  void SessionEnded(Port& port) override;
  void OpenSettled(Port& port) override;

  void RescanPorts();
  void OnInotify();
  // One poll of everything and the work it brings, waiting at most `max_wait_ms` (-1: until
  // something is due); `with_controls` adds the stop and rescan events (not while finishing,
  // when stop stays set). False once the driver is to stop.
  bool PollOnce(bool with_controls, int max_wait_ms);
  void Finish();
  uint64_t NextDeadline() const;

  platform::Clock& clock_;
  platform::Event stop_;
  platform::Event rescan_;
  InotifyWatch inotify_;
  PortLinks links_;
  ControlServer control_;
  std::string run_dir_;
  std::string store_file_name_;
  int store_wd_ = -1;
  uint64_t rescan_at_ = 0;
  bool store_unreadable_ = false;  // logged once until the store reads again
  bool started_ = false;
  std::vector<std::unique_ptr<Port>> ports_;
  // PollOnce's sets, kept between calls: every entry, and the ones with a descriptor.
  std::vector<pollfd> fds_;
  std::vector<pollfd> live_;
  std::vector<size_t> live_at_;
};

}  // namespace orvi::driver
