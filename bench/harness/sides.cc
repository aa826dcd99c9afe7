/*
 * Gives each side the port paths a figure asks for. On our side, the first `count` names mapped
 * for a target are turned into the chain's link paths. On socat's side, one new SocatRelay is
 * started for each requested port, with a link named by a running counter so that no two relays
 * share a path. Relays stay in relays_ until Release waits for them.
 */
#include "bench/harness/sides.h"

namespace orvi::bench {

bool OursSide::Ports(Target target, size_t count, std::vector<std::string>* paths,
                     std::string* error) {
  const auto it = ports_.find(target);
  // This also fails when the request exceeds the mapped list, for example 200 ports against 150
  // mapped.
  if (it == ports_.end() || it->second.size() < count) {
    *error = "not enough ports mapped for this figure";
    return false;
  }
  paths->clear();
  for (size_t i = 0; i < count; ++i) paths->push_back(chain_.LinkPath(it->second[i]));
  return true;
}

std::vector<pid_t> OursSide::Processes() const {
  return {chain_.service().pid(), chain_.driver().pid()};
}

bool SocatSide::Ports(Target target, size_t count, std::vector<std::string>* paths,
                      std::string* error) {
  const auto it = tcp_ports_.find(target);
  if (it == tcp_ports_.end()) {
    *error = "socat has no way to this remote end";
    return false;
  }
  paths->clear();
  for (size_t i = 0; i < count; ++i) {
    const std::string name = "socat" + std::to_string(++serial_);
    auto relay = std::make_unique<SocatRelay>();
    if (!relay->Start(socat_, folder_ + "/" + name, it->second, folder_ + "/" + name + ".log",
                      error)) {
      return false;
    }
    paths->push_back(folder_ + "/" + name);
    relays_.push_back(std::move(relay));
  }
  return true;
}

bool SocatSide::Release(std::string* error) {
  bool all = true;
  // Putting the call before `&& all` means every relay is waited for, even after one has failed.
  for (auto& r : relays_) all = r->WaitEnd(10000) && all;
  relays_.clear();
  if (!all) *error = "a socat did not end after its pty was closed";
  return all;
}

std::vector<pid_t> SocatSide::Processes() const {
  std::vector<pid_t> pids;
  for (const auto& r : relays_) pids.push_back(r->pid());
  return pids;
}

}  // namespace orvi::bench
