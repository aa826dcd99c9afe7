/*
 * Serves discovery on one UDP socket: each readable event drains the socket, asks AnswerDiscovery
 * for the replies, and sends each one at once or queues it until its server's delay_ms has passed.
 * The daemon loop uses WakeAt to bound its wait and OnTime to send what is due, and never drops
 * this connection since Done is always false.
 */
#include "agsim/discovery_responder.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "agsim/log.h"
#include "agsim/net.h"
#include "norvane/wire/frame.h"

namespace orvi::agsim {

DiscoveryResponder::DiscoveryResponder(platform::UniqueFd socket, std::vector<ServerEndpoint> servers,
                                       platform::Clock& clock)
    : socket_(std::move(socket)), servers_(std::move(servers)), clock_(clock) {}

void DiscoveryResponder::AddWatches(PollSet& set) {
  set.Add(socket_.Get(), POLLIN, [this](short) { OnReadable(); });
}

uint64_t DiscoveryResponder::WakeAt() const {
  uint64_t at = kNever;
  // The earliest queued send time; an empty queue gives kNever, so the loop sets no timer.
  for (const auto& p : pending_) at = std::min(at, p.send_at);
  return at;
}

void DiscoveryResponder::OnTime(uint64_t now_ms) {
  std::deque<Pending> later;
  // The queue is rebuilt with only the replies not yet due, keeping their order.
  for (auto& p : pending_) {
    if (p.send_at <= now_ms) {
      Send(p);
    } else {
      later.push_back(std::move(p));
    }
  }
  pending_ = std::move(later);
}

void DiscoveryResponder::OnReadable() {
  // One frame at most; a datagram longer than that is malformed and cut short here.
  uint8_t buf[norvane::wire::kFrameHeaderSize + norvane::wire::kMaxPayload + 1];
  // Datagrams are read until recvfrom fails for any reason other than interruption.
  for (;;) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(socket_.Get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    const uint64_t now = clock_.NowMs();
    auto answers = AnswerDiscovery(std::span<const uint8_t>(buf, static_cast<size_t>(n)), servers_);
    LogInfo("discovery from %s: %zu answers", AddressText(from).c_str(), answers.size());
    for (auto& a : answers) {
      // a.server indexes servers_. Example: delay_ms 300 at now 1000 gives send_at 1300; a delay
      // of 0 is sent at once.
      Pending p{now + servers_[a.server].config->delay_ms, from, std::move(a.datagram)};
      if (p.send_at <= now) {
        Send(p);
      } else if (pending_.size() < kMaxPending) {
        pending_.push_back(std::move(p));
      }
    }
  }
}

void DiscoveryResponder::Send(const Pending& p) {
  ssize_t n;
  do {
    // Only interruption is retried; any other failure leaves the reply unsent.
    n = sendto(socket_.Get(), p.datagram.data(), p.datagram.size(), 0, reinterpret_cast<const sockaddr*>(&p.to),
               sizeof p.to);
  } while (n < 0 && errno == EINTR);
}

}  // namespace orvi::agsim
