/*
 * Runs the whole driver on one thread. Start() prepares the folders, the control socket, the
 * inotify watch on the store's folder and the initial ports, then Run() repeats PollOnce() until
 * the stop event fires and Finish() tears everything down. Every PollOnce() builds one poll set in
 * a fixed order: stop, rescan, inotify, the control server's entries, then Port::kPollSlots
 * entries per port. It then hands out the results in a set order. Store events are coalesced
 * through rescan_at_ into RescanPorts(), which compares the configured names with the live ports,
 * retires removed ones and creates added ones. The class is also the control server's port
 * directory and each port's observer, passing their events on to the control server.
 */
#include "driver/orvidriver/driver_daemon.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/serial_device_map.h"
#include "driver/orvidriver/configured_ports.h"
#include "driver/orvidriver/driver_log.h"
#include "platform/paths.h"
#include "platform/sd_notify.h"

namespace orvi::driver {

DriverDaemon::DriverDaemon(platform::Clock& clock)
    : clock_(clock), links_(platform::PortLinkDir()), control_(*this) {}

DriverDaemon::~DriverDaemon() {
  // Finish() needs a completed Start(); an object that never started has nothing to undo.
  if (started_) Finish();
}

int DriverDaemon::Start() {
  run_dir_ = platform::RunDir();
  if (!platform::MakeDirs(run_dir_, 0755)) {
    Log("cannot make the run folder %s: %s", run_dir_.c_str(), std::strerror(errno));
    return kStartFailed;
  }
  if (links_.Prepare() != 0) {
    Log("cannot make the port-link folder %s: %s", links_.dir().c_str(), std::strerror(errno));
    return kStartFailed;
  }
  const std::string socket_path = run_dir_ + "/" + kControlSocketName;
  // The socket doubles as the one-driver lock: a live server there ends this start before stale
  // links or map entries are touched below.
  const int listened = control_.Listen(socket_path);
  if (listened == kListenInUse) {
    Log("another ORVIDriver serves %s", socket_path.c_str());
    return kStartAlreadyRunning;
  }
  if (listened != kListenOk) {
    Log("cannot listen on %s: %s", socket_path.c_str(), std::strerror(errno));
    return kStartFailed;
  }
  if (inotify_.Open() != 0) {
    Log("inotify: %s", std::strerror(errno));
    return kStartFailed;
  }
  const std::string store = platform::StorePath();
  // "/a/b/store.db" gives the folder "/a/b" and the name "store.db".
  const std::string store_dir = store.substr(0, store.rfind('/'));
  store_file_name_ = store.substr(store.rfind('/') + 1);
  // The folder is watched rather than the file, so events for the store and its -wal and -journal
  // companions all arrive by name (see IsStoreFileEvent()).
  if (!platform::MakeDirs(store_dir, 0755) ||
      (store_wd_ = inotify_.Add(store_dir, kStoreFolderEvents)) < 0) {
    Log("cannot watch the store's folder %s: %s", store_dir.c_str(), std::strerror(errno));
    return kStartFailed;
  }
  // Set before the cleanup and the first scan, so Finish() undoes whatever they create even if a
  // later step goes wrong.
  started_ = true;
  links_.RemoveStale();
  // Entries of a driver that ended without removing them.
  common::DeleteOwnSerialCommEntries();
  RescanPorts();
  char status[96];
  std::snprintf(status, sizeof status, "READY=1\nSTATUS=serving %zu ports", ports_.size());
  platform::SdNotify(status);
  return 0;
}

void DriverDaemon::Run() {
  // The stop event sits in every poll; its answer is the check.
  while (PollOnce(true, -1)) {
  }
  Finish();
}

bool DriverDaemon::PollOnce(bool with_controls, int max_wait_ms) {
  std::vector<pollfd>& fds = fds_;
  fds.clear();
  // Disabled events get fd -1 but keep their places, so indices 0 to 2 mean the same thing in both
  // modes.
  fds.push_back(pollfd{with_controls ? stop_.Fd() : -1, POLLIN, 0});
  fds.push_back(pollfd{with_controls ? rescan_.Fd() : -1, POLLIN, 0});
  fds.push_back(pollfd{inotify_.fd(), POLLIN, 0});
  const size_t control_at = fds.size();
  control_.FillPoll(fds);
  const size_t control_count = fds.size() - control_at;
  const size_t ports_at = fds.size();
  // The entries start zeroed, and each port fills its own kPollSlots entries, leaving any it does
  // not use at fd -1.
  fds.resize(ports_at + ports_.size() * Port::kPollSlots);
  for (size_t i = 0; i < ports_.size(); ++i) {
    ports_[i]->FillPoll({fds.data() + ports_at + i * Port::kPollSlots, Port::kPollSlots});
  }

  int timeout = max_wait_ms;
  if (const uint64_t due = NextDeadline(); due != 0) {
    const uint64_t now = clock_.NowMs();
    // Capped at a minute so the int cannot overflow. With due 10500 and now 10000, the wait
    // becomes 500 ms unless max_wait_ms is shorter and not -1.
    const int until_due = due <= now ? 0 : static_cast<int>(std::min<uint64_t>(due - now, 60000));
    if (timeout < 0 || until_due < timeout) timeout = until_due;
  }
  // Most ports wait for nothing: the kernel is given only the descriptors in use, since it
  // goes over every entry (and copies each back) on every wake-up of a busy port.
  live_.clear();
  live_at_.clear();
  // live_at_[k] keeps the fds index that live_[k] came from, so the results can be copied back.
  for (size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].fd < 0) continue;
    live_.push_back(fds[i]);
    live_at_.push_back(i);
  }
  const int ready = poll(live_.data(), live_.size(), timeout);
  if (ready < 0 && errno != EINTR) {
    Log("poll: %s", std::strerror(errno));
    // A poll that cannot work stops the driver; Run() then goes on to Finish().
    stop_.Set();
    return false;
  }
  for (size_t k = 0; ready > 0 && k < live_.size(); ++k) fds[live_at_[k]].revents = live_[k].revents;
  // Stop takes priority over any other work that is ready in the same poll.
  if (with_controls && fds[0].revents != 0) return false;
  if (ready > 0) {
    // Opens and closes first: bytes in a pty belong to the session of the application that
    // has it open now.
    if (fds[2].revents != 0) OnInotify();
    // Ports may end or begin sessions above; each port knows which answer is stale.
    for (size_t i = 0; i < ports_.size(); ++i) {
      const pollfd* slots = fds.data() + ports_at + i * Port::kPollSlots;
      bool any = false;
      for (size_t k = 0; k < Port::kPollSlots; ++k) any = any || slots[k].revents != 0;
      if (any) ports_[i]->OnPoll({slots, Port::kPollSlots});
    }
    // Control clients come after the ports, so a client that the ports' events have just answered
    // is already done and is not read.
    control_.OnPoll(fds.data() + control_at, control_count, clock_.NowMs());
    if (fds[1].revents != 0) {
      // The event is cleared before the scan, so a Rescan() during the scan sets it again and
      // causes another pass.
      rescan_.Reset();
      RescanPorts();
    }
  }
  const uint64_t now = clock_.NowMs();
  if (with_controls && rescan_at_ != 0 && now >= rescan_at_) {
    rescan_at_ = 0;
    RescanPorts();
  }
  // Timers run on every pass, whether the poll woke for something or timed out.
  for (auto& p : ports_) p->OnTime(now);
  control_.OnTime(now);
  // Ports that have finished after retiring are dropped here; this is what lets Finish()'s loop
  // end.
  std::erase_if(ports_, [](const auto& p) { return p->Finished(); });
  return true;
}

uint64_t DriverDaemon::NextDeadline() const {
  // The earliest non-zero deadline of the pending rescan, the ports and the control server; 0 when
  // none is due.
  uint64_t next = rescan_at_;
  auto consider = [&](uint64_t due) {
    if (due != 0 && (next == 0 || due < next)) next = due;
  };
  for (const auto& p : ports_) consider(p->Deadline());
  consider(control_.Deadline());
  return next;
}

void DriverDaemon::OnInotify() {
  bool lost = false;
  inotify_.Drain([&](int wd, uint32_t mask, const char* name) {
    if (wd < 0) {
      // An overflow means events were lost; it is handled once the drain is over.
      lost = true;
      return;
    }
    if (wd == store_wd_) {
      // Set only when no rescan is pending, so a burst schedules one rescan kRescanSettleMs after
      // its first event.
      if (IsStoreFileEvent(store_file_name_, name) && rescan_at_ == 0) {
        rescan_at_ = clock_.NowMs() + kRescanSettleMs;
      }
      return;
    }
    for (auto& p : ports_) {
      if (p->Watches(wd)) {
        p->OnNodeEvent(wd, mask);
        break;
      }
    }
  });
  // Every open and every last close is one event, so counting them is exact; only a lost
  // event needs the pty's own view (which may be a step ahead of events still queued).
  if (lost) {
    Log("inotify queue overflowed; re-reading every port's state");
    for (auto& p : ports_) p->Reconcile();
    // The store's events may have been lost too, so a rescan is due at once.
    rescan_at_ = clock_.NowMs();
  }
  // Each port is told once that this batch is over, whether it had events or not.
  for (auto& p : ports_) p->AfterEvents();
}

void DriverDaemon::RescanPorts() {
  std::vector<std::string> current;
  for (const auto& p : ports_) {
    // Retired ports are left out, so a name removed and then added again gets a new Port while the
    // retired one drains.
    if (!p->retired()) current.push_back(p->name());
  }
  std::vector<std::string> wanted;
  const reg::Result read = ReadConfiguredPorts(&wanted);
  if (read != reg::ERROR_SUCCESS) {
    // Logged once per unreadable stretch, not on every store event.
    if (!store_unreadable_) {
      store_unreadable_ = true;
      Log("cannot read the port keys: %s (%s); the %zu ports stay as they are meanwhile",
          reg::ResultText(read).c_str(), reg::LastStoreMessage().c_str(), current.size());
    }
    return;
  }
  if (store_unreadable_) {
    store_unreadable_ = false;
    Log("the port keys can be read again");
  }
  const PortChanges changes = DiffPorts(current, wanted);
  for (const auto& name : changes.removed) {
    auto it = std::find_if(ports_.begin(), ports_.end(),
                           [&](const auto& p) { return !p->retired() && p->name() == name; });
    if (it == ports_.end()) continue;
    // The map entry goes before the link, so nobody finds a port the map no longer lists.
    common::DeleteSerialCommEntryFor(name.c_str());
    (*it)->Retire();
    Log("%s removed", name.c_str());
  }
  for (const auto& name : changes.added) {
    PortContext context;
    context.run_dir = run_dir_;
    context.clock = &clock_;
    context.inotify = &inotify_;
    context.links = &links_;
    context.observer = this;
    auto port = std::make_unique<Port>(name, context);
    // A failed Create() only skips this log line; the port is still kept and gets its map entry.
    if (port->Create() == 0) {
      Log("%s at %s (%s)", name.c_str(), links_.PathOf(name).c_str(),
          port->Report().pts);
    }
    if (common::AddSerialCommEntry(name.c_str()) != reg::ERROR_SUCCESS) {
      Log("%s: cannot write its serial device map entry", name.c_str());
    }
    ports_.push_back(std::move(port));
  }
}

void DriverDaemon::Finish() {
  if (!started_) return;
  started_ = false;
  platform::SdNotify("STOPPING=1");
  // Every live port is unlisted and retired first, so open sessions start closing before the wait
  // below.
  for (auto& p : ports_) {
    if (p->retired()) continue;
    common::DeleteSerialCommEntryFor(p->name().c_str());
    p->Retire();
  }
  // Open ports' sessions get their RepClosed, so the service ends them in order.
  const uint64_t end = clock_.NowMs() + kFinishWaitMs;
  // Polls without the stop and rescan events, which stay set, until every port has finished or
  // kFinishWaitMs has passed.
  for (uint64_t now = clock_.NowMs(); !ports_.empty() && now < end; now = clock_.NowMs()) {
    PollOnce(false, static_cast<int>(end - now));
  }
  // Ports still open at the deadline are dropped here without waiting further.
  ports_.clear();
  control_.Close();
  // Any store events still queued have no reader once the watch goes.
  inotify_.Remove(store_wd_);
  store_wd_ = -1;
}

Port* DriverDaemon::FindPortByName(const std::string& name) {
  for (auto& p : ports_) {
    if (!p->retired() && p->name() == name) return p.get();
  }
  return nullptr;
}

Port* DriverDaemon::FindPortByDevice(dev_t device) {
  for (auto& p : ports_) {
    // A port without a pty device yet, recorded as 0, never matches.
    if (!p->retired() && p->slave_device() != 0 && p->slave_device() == device) return p.get();
  }
  return nullptr;
}

void DriverDaemon::ForEachPort(const std::function<void(const Port&)>& visit) {
  for (const auto& p : ports_) {
    if (!p->retired()) visit(*p);
  }
}

void DriverDaemon::ModemStatusChanged(Port& port, uint8_t old_status, uint8_t new_status) {
  // The control server matches waiters by name, so only the port's name is passed on.
  control_.ModemStatusChanged(port.name(), old_status, new_status);
}

void DriverDaemon::SessionEnded(Port& port) { control_.SessionEnded(port); }

void DriverDaemon::OpenSettled(Port& port) { control_.OpenSettled(port); }

}  // namespace orvi::driver
