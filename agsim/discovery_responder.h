#pragma once
// Answers discovery and name resolution datagrams on one UDP socket for every server, each
// after its server's delay.
//
// Used by the daemon's single thread only.

#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "agsim/connection.h"
#include "agsim/server_answers.h"
#include "platform/clock.h"
#include "platform/unique_fd.h"

namespace orvi::agsim {

class DiscoveryResponder final : public Connection {
 public:
  // Replies waiting for their delay beyond this many are dropped, as a busy network would.
  static constexpr size_t kMaxPending = 256;

  DiscoveryResponder(platform::UniqueFd socket, std::vector<ServerEndpoint> servers, platform::Clock& clock);

  void AddWatches(PollSet& set) override;
  uint64_t WakeAt() const override;
  void OnTime(uint64_t now_ms) override;
  bool Done() const override { return false; }

 private:
  struct Pending {
    uint64_t send_at;
    sockaddr_in to;
    std::vector<uint8_t> datagram;
  };
  void OnReadable();
  void Send(const Pending& p);

  platform::UniqueFd socket_;
  std::vector<ServerEndpoint> servers_;
  platform::Clock& clock_;
  std::deque<Pending> pending_;
};

}  // namespace orvi::agsim
