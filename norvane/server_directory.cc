/*
 * Finds servers by sending one DiscoverRequest datagram to each target from a single non-blocking
 * UDP socket, then collecting matching DiscoverReply frames until the discovery window ends. Ask
 * does the sending and collecting, and Discover and DiscoverAt only choose the targets. Every
 * result set passes through Remember into cache_. FindByName and FindByIpx search cache_ under
 * mutex_ first and fall back to a discovery with the lock released. CachedAt reads only the cache,
 * and Forget erases entries by name.
 */
#include "norvane/server_directory.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <random>

#include "norvane/net.h"
#include "norvane/wire/discovery.h"
#include "platform/unique_fd.h"

namespace orvi::norvane {
namespace {

// Seeded once from std::random_device. fetch_add gives concurrent callers distinct ids and wraps
// modulo 2^32, so Ask can tell its replies from those to other requests.
uint32_t NextRequestId() {
  static std::atomic<uint32_t> next{std::random_device{}()};
  return next.fetch_add(1);
}

// Duplicate test within one discovery: same name and equal endpoint. Remember uses a looser key,
// name plus address only.
bool SameServer(const ServerInfo& a, const ServerInfo& b) {
  return a.name == b.name && a.endpoint == b.endpoint;
}

}  // namespace

std::vector<ServerInfo> ServerDirectory::Ask(const std::vector<Endpoint>& targets, uint8_t kinds,
                                             const std::string& name, bool first_only) {
  std::vector<ServerInfo> found;
  // No targets means no datagram and no wait: an empty result, and the cache is left untouched.
  if (targets.empty()) return found;
  platform::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return found;
  // A configured target may be a broadcast address; the library never picks one itself.
  const int one = 1;
  ::setsockopt(fd.Get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);

  wire::DiscoverRequest request;
  request.request_id = NextRequestId();
  request.kinds = kinds;
  request.name = name;
  std::vector<uint8_t> datagram;
  // Fails when kinds is 0 or has bits outside kKindMask, or when name is over 47 bytes or holds a
  // NUL. Ask then returns empty without sending anything.
  if (wire::EncodeDiscoverRequest(request, &datagram) != wire::kWireOk) return found;

  // Send results are ignored; an unreachable target simply yields no reply.
  for (const Endpoint& t : targets) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // ip_net is already in network byte order and is copied as is; only the port needs htons.
    to.sin_addr.s_addr = t.ip_net;
    to.sin_port = htons(t.port);
    ::sendto(fd.Get(), datagram.data(), datagram.size(), MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  // One deadline covers the whole collection, not each reply; the loop ends once RemainingMs
  // reports 0.
  const Deadline deadline(config_.discovery_ms);
  // Holds one maximal frame: 3 + 4096 = 4099 bytes. A longer datagram is cut to this size and then
  // fails DecodeDatagram's length checks.
  uint8_t buffer[wire::kFrameHeaderSize + wire::kMaxPayload];
  for (;;) {
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    const ssize_t n = ::recvfrom(fd.Get(), buffer, sizeof buffer, 0,
                                 reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Any error other than an interrupt or would-block ends collection and keeps what was
      // already found.
      if (errno != EAGAIN && errno != EWOULDBLOCK) break;
      // recvfrom never blocks, so waiting happens only here, bounded by the time left in the
      // window.
      pollfd p{fd.Get(), POLLIN, 0};
      const int remaining = deadline.RemainingMs();
      if (remaining == 0) break;
      // A poll timeout falls through to continue. The next recvfrom sees EAGAIN, and the zero
      // remaining time ends the loop.
      if (::poll(&p, 1, remaining) < 0 && errno != EINTR) break;
      continue;
    }
    wire::Frame frame;
    wire::DiscoverReply reply;
    const std::span<const uint8_t> bytes(buffer, static_cast<size_t>(n));
    // Keeps only a single well-formed reply frame that echoes this request id, offers an asked
    // kind and, when a name was given, carries it. For example, asking kinds 0x02 drops a reply
    // with kinds 0x01.
    if (wire::DecodeDatagram(bytes, &frame) != wire::kWireOk ||
        frame.type != wire::kDiscoverReply ||
        wire::DecodeDiscoverReply(frame.payload, &reply) != wire::kWireOk ||
        reply.request_id != request.request_id || (reply.kinds & kinds) == 0 ||
        (!name.empty() && reply.name != name)) {
      continue;  // not an answer to this request
    }
    ServerInfo info;
    info.name = reply.name;
    info.type = reply.type;
    info.kinds = reply.kinds;
    uint32_t ip = 0;
    // The four address bytes are copied raw, so the value compares directly with ip_net. A zero
    // address means the reply's source address is used instead.
    std::memcpy(&ip, reply.ip.data(), sizeof ip);
    info.endpoint.ip_net = ip != 0 ? ip : from.sin_addr.s_addr;
    info.endpoint.port = reply.tcp_port;
    info.ipx_network = reply.ipx_network;
    info.ipx_node = reply.ipx_node;
    bool seen = false;
    // A server answering through two targets appears once, at its first arrival.
    for (const ServerInfo& s : found) seen = seen || SameServer(s, info);
    if (!seen) found.push_back(std::move(info));
    // Returns right after the first accepted reply instead of waiting out the window.
    if (first_only) break;
  }
  Remember(found);
  return found;
}

std::vector<ServerInfo> ServerDirectory::Discover(uint8_t kinds, const std::string& name,
                                                  bool first_only) {
  return Ask(config_.targets, kinds, name, first_only);
}

std::vector<ServerInfo> ServerDirectory::DiscoverAt(const Endpoint& target, uint8_t kinds) {
  return Ask({target}, kinds, "", false);
}

// Entries are keyed by name plus address, so a changed port overwrites the entry, and every
// matching entry is overwritten. A new address for the same name adds a second entry.
void ServerDirectory::Remember(const std::vector<ServerInfo>& servers) {
  std::lock_guard lock(mutex_);
  for (const ServerInfo& s : servers) {
    bool replaced = false;
    for (ServerInfo& c : cache_) {
      if (c.name == s.name && c.endpoint.ip_net == s.endpoint.ip_net) {
        c = s;
        replaced = true;
      }
    }
    if (!replaced) cache_.push_back(s);
  }
}

std::optional<ServerInfo> ServerDirectory::FindByName(const std::string& name, uint8_t kinds) {
  // An empty name returns nothing, touching neither the cache nor the network.
  if (name.empty()) return std::nullopt;
  {
    std::lock_guard lock(mutex_);
    for (const ServerInfo& c : cache_) {
      // The first entry in insertion order offering any of the kinds wins.
      if (c.name == name && (c.kinds & kinds) != 0) return c;
    }
  }
  // Runs with the lock released, so other threads can use the cache during the wait. Ask's call to
  // Remember takes the lock again.
  std::vector<ServerInfo> found = Discover(kinds, name, true);
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::optional<ServerInfo> ServerDirectory::FindByIpx(const std::array<uint8_t, 4>& network,
                                                     const std::array<uint8_t, 6>& node) {
  auto match = [&](const ServerInfo& s) {
    // IPX fields count only when the server reports kKindIpx.
    return (s.kinds & wire::kKindIpx) != 0 && s.ipx_network == network && s.ipx_node == node;
  };
  {
    std::lock_guard lock(mutex_);
    for (const ServerInfo& c : cache_) {
      if (match(c)) return c;
    }
  }
  // Waits the full window, and all IPX servers found are cached even when none matches.
  for (const ServerInfo& s : Discover(wire::kKindIpx, "", false)) {
    if (match(s)) return s;
  }
  return std::nullopt;
}

// A name match beats an address-only match. With X and Y both at address A, name "Y" gives Y, an
// empty name gives the first entry at A, and "Z" gives nothing.
std::optional<ServerInfo> ServerDirectory::CachedAt(uint32_t ip_net, const std::string& name) {
  std::lock_guard lock(mutex_);
  const ServerInfo* by_address = nullptr;
  for (const ServerInfo& c : cache_) {
    if (c.endpoint.ip_net != ip_net) continue;
    if (!name.empty() && c.name == name) return c;
    if (by_address == nullptr) by_address = &c;
  }
  // Without a name match, an address shared by several servers is ambiguous.
  if (by_address != nullptr && name.empty()) return *by_address;
  return std::nullopt;
}

void ServerDirectory::Forget(const std::string& name) {
  std::lock_guard lock(mutex_);
  // Removes every entry of that name at any address.
  std::erase_if(cache_, [&](const ServerInfo& c) { return c.name == name; });
}

}  // namespace orvi::norvane
