#pragma once
// The driver's control socket: answers `ORVIDriver status` and the preload library (see
// control_protocol.h). Anyone may connect; what a request may do depends on the right to use
// the port it names: a descriptor of the port's pty open for reading and writing, or a peer
// whose credentials may open the pty so. The descriptor is closed as soon as it is looked at.
//
// Nobody can take the socket from the others: each peer (by user id) has its own limits on
// connections and on waits, and peers that may use no port at all share a small pool, so a
// port's user always finds room.
//
// Used by the driver's thread only.

#include <poll.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "driver/orvidriver/control_protocol.h"
#include "driver/orvidriver/port_access.h"
#include "platform/unique_fd.h"

namespace orvi::driver {

class Port;

// How the server finds ports.
class PortDirectory {
 public:
  virtual ~PortDirectory() = default;
  virtual Port* FindPortByName(const std::string& name) = 0;
  virtual Port* FindPortByDevice(dev_t device) = 0;
  virtual void ForEachPort(const std::function<void(const Port&)>& visit) = 0;
};

inline constexpr int kListenOk = 0;
inline constexpr int kListenFailed = -1;
inline constexpr int kListenInUse = -2;  // another driver answers on the socket

// Clients at once; more are turned away. Per peer (user id): kMaxClientsPerPeer connections, of
// which kMaxWaitsPerPeer may wait (WAIT, OPEN); peers that may use no port share
// kMaxGuestClients. A client that sends nothing is dropped after kControlIdleMs; one that waits
// for a modem-line change or for its open stays until it comes or the client goes (the port's
// own limits bound an open).
inline constexpr size_t kMaxControlClients = 256;
inline constexpr size_t kMaxClientsPerPeer = 32;
inline constexpr size_t kMaxWaitsPerPeer = 16;
inline constexpr size_t kMaxGuestClients = 16;
inline constexpr uint32_t kControlIdleMs = 5000;

class ControlServer {
 public:
  explicit ControlServer(PortDirectory& ports) : ports_(ports) {}
  ~ControlServer();

  int Listen(const std::string& path);
  void Close();

  // Poll integration: the listening socket and each client.
  // Removes finished clients first, then lists the listening socket and each client.
  void FillPoll(std::vector<pollfd>& fds);
  void OnPoll(const pollfd* fds, size_t count, uint64_t now_ms);
  uint64_t Deadline() const;
  void OnTime(uint64_t now_ms);

  // Waiters on the port's modem lines.
  void ModemStatusChanged(const std::string& port, uint8_t old_status, uint8_t new_status);
  void SessionEnded(const Port& port);
  // Waiting opens of the port: answered once it is connected or has failed.
  void OpenSettled(const Port& port);

  size_t client_count() const { return clients_.size(); }

 private:
  struct Client {
    platform::UniqueFd fd;
    PeerCredentials peer;
    bool guest = false;    // the peer may use no port
    uint64_t since_ms = 0;
    bool waiting = false;  // a WAIT or OPEN request holds the connection
    bool opening = false;  // OPEN
    dev_t device = 0;      // the passed descriptor's pty
    bool done = false;     // answered or given up; removed by Sweep()
    std::string port;
    uint32_t mask = 0;
  };
  void Accept(uint64_t now_ms);
  // Whether a new client of `peer` still has room.
  bool Admits(const PeerCredentials& peer, bool guest) const;
  size_t WaitsOf(uid_t uid) const;
  // Whether the client may use the port: `passed` is its descriptor's pty device and whether
  // that descriptor reads and writes.
  bool MayUse(const Client& client, const Port& port, dev_t passed, bool passed_read_write) const;
  bool MayUseAnyPort(const PeerCredentials& peer);
  void Sweep();
  // False when the client is finished with.
  bool Serve(Client& client);
  void Reply(Client& client, const char* text);
  void ReplyReport(Client& client, const Port& port);
  // An OPEN's answer when there is one yet; false while it must wait.
  bool AnswerOpen(Client& client, const Port& port);

  PortDirectory& ports_;
  platform::UniqueFd listen_;
  std::string path_;
  std::vector<Client> clients_;
};

}  // namespace orvi::driver
