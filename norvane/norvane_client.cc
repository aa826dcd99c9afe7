/*
 * Implements the Norvane interface over sockets. Server calls resolve a target through the
 * directory, make one request/reply exchange and decode the reply into the caller's fixed C
 * arrays. QEN lines and plain streams become Connection entries in a handle map guarded by mutex_:
 * Add hands out handles, Find looks them up and Take removes them, each checking that the handle's
 * kind matches the call. QEN sends append encoded frames to the connection's out queue and push
 * them with non-blocking Flush, and incoming QEN frames are parsed by the connection's
 * QenReceiver. A target taken from the directory is forgotten and tried once more when the
 * connection is refused.
 */
#include "norvane/norvane_client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <sys/socket.h>

#include <climits>
#include <cstring>

#include "norvane/net.h"
#include "norvane/qen_receiver.h"
#include "norvane/wire/discovery.h"
#include "norvane/wire/limits.h"
#include "norvane/wire/qen.h"
#include "norvane/wire/server.h"
#include "platform/unique_fd.h"

namespace orvi::norvane {

// One open handle: either a QEN line (qen true, with its line number, receiver and outgoing queue)
// or a plain stream using only fd. It is held by shared_ptr, so a call that got it from Find keeps
// a live object even if another thread takes the handle meanwhile.
struct NorvaneClient::Connection {
  bool qen = false;
  platform::UniqueFd fd;
  uint8_t line = 0;
  std::unique_ptr<QenReceiver> receiver;  // QEN lines only
  std::vector<uint8_t> out;               // QEN frames not yet taken by the socket
  // Once set, QueueControl and SendQen refuse the line and CloseQenLine sends nothing on it.
  bool failed = false;                    // a send failed; the line is gone
};

namespace {

// Line data the library holds for a QEN line before it stops accepting more; control frames
// may go beyond it up to the hard limit.
constexpr size_t kSendBacklog = 4096;
// Hard cap on the out queue. QueueControl rejects any control frame that would push the queue past
// 65536 bytes, while SendQen stops taking data once 4096 bytes are queued.
constexpr size_t kOutLimit = 65536;

// A caller's C string if it is at most max characters long.
std::optional<std::string> Bounded(const char* s, size_t max) {
  // A null pointer is accepted as an empty string, not as an error; callers decide whether empty
  // is allowed.
  if (s == nullptr) return std::string();
  // Reading at most max+1 bytes rejects a too-long or unterminated string without scanning past
  // the limit. For example, max 3 and "abcd" gives n = 4, which is over 3, so nullopt.
  const size_t n = ::strnlen(s, max + 1);
  if (n > max) return std::nullopt;
  return std::string(s, n);
}

// Copies text into a fixed field: cut to size-1, terminated, zero-filled.
void CopyField(char* field, size_t size, std::string_view text) {
  // Zeroing the whole field first supplies the terminator and the padding. For example, size 8
  // with 10 characters of text copies 7, and byte 7 stays 0.
  std::memset(field, 0, size);
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(field, text.data(), n);
}

// Only results in the closed range kInvalidUser..kLoginAcceptedMarked count as a real login
// answer; Login treats anything else as failure.
bool ValidLoginResult(uint8_t r) { return r >= kInvalidUser && r <= kLoginAcceptedMarked; }

}  // namespace

// directory_ is built from config_, which is valid here only because config_ is declared before
// directory_ in the class.
NorvaneClient::NorvaneClient(NorvaneConfig config) : config_(std::move(config)), directory_(config_) {}

NorvaneClient::~NorvaneClient() = default;

// --- handles ---

int NorvaneClient::Add(std::shared_ptr<Connection> connection) {
  std::lock_guard lock(mutex_);
  // Skips handles still in the map and wraps from INT_MAX back to 1, so every handle is positive.
  while (connections_.count(next_handle_) != 0) {
    next_handle_ = next_handle_ == INT_MAX ? 1 : next_handle_ + 1;
  }
  const int handle = next_handle_;
  // Advances past the handle just given out, so the next Add starts searching after it.
  next_handle_ = next_handle_ == INT_MAX ? 1 : next_handle_ + 1;
  connections_[handle] = std::move(connection);
  return handle;
}

std::shared_ptr<NorvaneClient::Connection> NorvaneClient::Find(int handle, bool qen) {
  std::lock_guard lock(mutex_);
  const auto it = connections_.find(handle);
  // An unknown handle and a handle of the other kind both give null, so a stream handle never
  // reaches a QEN call or the reverse.
  if (it == connections_.end() || it->second->qen != qen) return nullptr;
  return it->second;
}

std::shared_ptr<NorvaneClient::Connection> NorvaneClient::Take(int handle, bool qen) {
  std::lock_guard lock(mutex_);
  const auto it = connections_.find(handle);
  if (it == connections_.end() || it->second->qen != qen) return nullptr;
  // Moving the pointer out before erasing ends the map's ownership. The Connection is destroyed
  // when the last holder, usually the caller, lets go.
  std::shared_ptr<Connection> c = std::move(it->second);
  connections_.erase(it);
  return c;
}

// --- servers ---

int NorvaneClient::DiscoverIpServers(char names[kMaxServers][kServerNameSize],
                                     char types[kMaxServers][kServerTypeSize]) {
  // Null arrays report zero servers without running discovery.
  if (names == nullptr || types == nullptr) return 0;
  const std::vector<ServerInfo> found = directory_.Discover(wire::kKindIp, "", false);
  int count = 0;
  // Every one of the kMaxServers slots is written: slots past the found servers are zero-filled,
  // and servers past kMaxServers are dropped, so count is the smaller of the two.
  for (size_t i = 0; i < kMaxServers; ++i) {
    const bool filled = i < found.size();
    CopyField(names[i], kServerNameSize, filled ? found[i].name : "");
    CopyField(types[i], kServerTypeSize, filled ? found[i].type : "");
    if (filled) ++count;
  }
  return count;
}

int NorvaneClient::DiscoverIpxServers(char names[kMaxServers][kServerNameSize]) {
  if (names == nullptr) return 0;
  const std::vector<ServerInfo> found = directory_.Discover(wire::kKindIpx, "", false);
  int count = 0;
  for (size_t i = 0; i < kMaxServers; ++i) {
    const bool filled = i < found.size();
    CopyField(names[i], kServerNameSize, filled ? found[i].name : "");
    if (filled) ++count;
  }
  return count;
}

std::optional<NorvaneClient::Target> NorvaneClient::ServerTarget(uint32_t address,
                                                                 const std::string& name,
                                                                 uint8_t kinds) {
  // With an address, a cached entry for it comes first, then a named directory server whose
  // endpoint has that address, then the bare address with the configured port. The bare address is
  // marked not from the directory, so a refusal is never retried.
  if (address != 0) {
    if (auto cached = directory_.CachedAt(address, name)) return Target{cached->endpoint, true};
    if (!name.empty()) {
      if (auto s = directory_.FindByName(name, kinds); s && s->endpoint.ip_net == address) {
        return Target{s->endpoint, true};
      }
    }
    return Target{Endpoint{address, config_.server_port}, false};
  }
  // Without an address, only a directory name lookup can supply a target; an unknown name gives
  // nullopt.
  if (auto s = directory_.FindByName(name, kinds)) return Target{s->endpoint, true};
  return std::nullopt;
}

int NorvaneClient::ServerRequest(uint32_t address, const std::string& name, uint8_t kinds,
                                 const std::vector<uint8_t>& request, uint8_t reply_type,
                                 std::vector<uint8_t>* reply) {
  // At most two attempts. The second one happens only when the first target came from the
  // directory and refused the connection, after the name is forgotten so ServerTarget looks it up
  // afresh.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::optional<Target> target = ServerTarget(address, name, kinds);
    if (!target) return kNorvaneFailure;
    uint8_t type = 0;
    const int r = Exchange(target->endpoint, request, config_.connect_ms, config_.reply_ms, &type,
                           reply);
    // A completed exchange still fails when the reply's frame type is not the one expected; the
    // payload is left in reply either way.
    if (r == kConnected) return type == reply_type ? 0 : kNorvaneFailure;
    // A server that moved since it was discovered: ask again once.
    if (r == kConnectRefused && target->from_directory && attempt == 0) {
      directory_.Forget(name);
      continue;
    }
    return kNorvaneFailure;
  }
  return kNorvaneFailure;
}

int NorvaneClient::ListLines(uint32_t address, const std::string& name, uint8_t kinds,
                             LineRecord lines[kMaxLines], char protocol_text[kProtocolTextSize],
                             int* login_needed) {
  std::vector<uint8_t> request;
  if (wire::EncodeListLinesRequest({name}, &request) != wire::kWireOk) return kNorvaneFailure;
  std::vector<uint8_t> payload;
  if (ServerRequest(address, name, kinds, request, wire::kListLinesReply, &payload) != 0) {
    return kNorvaneFailure;
  }
  wire::ListLinesReply reply;
  if (wire::DecodeListLinesReply(payload, &reply) != wire::kWireOk ||
      reply.status != wire::kServerOk) {
    return kNorvaneFailure;
  }
  if (protocol_text != nullptr) CopyField(protocol_text, kProtocolTextSize, reply.type);
  if (login_needed != nullptr) *login_needed = reply.login_needed;
  // The reply's own server name is preferred; the requested name fills in when the server sends
  // none.
  const std::string& server = reply.server_name.empty() ? name : reply.server_name;
  int count = 0;
  for (const wire::WireLine& line : reply.lines) {
    // At most kMaxLines records are written; further lines are dropped and slots past count are
    // left untouched.
    if (count == static_cast<int>(kMaxLines)) break;
    LineRecord& r = lines[count++];
    CopyField(r.server_name, sizeof r.server_name, server);
    CopyField(r.general_line, sizeof r.general_line, line.general);
    CopyField(r.specific_line, sizeof r.specific_line, line.specific);
    r.state = line.state;
  }
  return count;
}

int NorvaneClient::ListIpServerLines(uint32_t address, const char* server_name,
                                     LineRecord lines[kMaxLines],
                                     char protocol_text[kProtocolTextSize], int* login_needed) {
  // Outputs are cleared before validation, so every failure leaves them zeroed.
  if (protocol_text != nullptr) std::memset(protocol_text, 0, kProtocolTextSize);
  if (login_needed != nullptr) *login_needed = 0;
  const std::optional<std::string> name = Bounded(server_name, wire::kMaxServerNameLen);
  // An IP server can be named, addressed or both, but one of the two is required.
  if (!name || lines == nullptr || (name->empty() && address == 0)) return kNorvaneFailure;
  return ListLines(address, *name, wire::kKindIp, lines, protocol_text, login_needed);
}

int NorvaneClient::ListIpxServerLines(const char* server_name, LineRecord lines[kMaxLines]) {
  const std::optional<std::string> name = Bounded(server_name, wire::kMaxServerNameLen);
  // The IPX form has no address to fall back on, so a non-empty name is required.
  if (!name || name->empty() || lines == nullptr) return kNorvaneFailure;
  return ListLines(0, *name, wire::kKindIpx, lines, nullptr, nullptr);
}

int NorvaneClient::Login(uint32_t address, const char* server_name, uint8_t kinds,
                         const char* login_name, const char* password) {
  const std::optional<std::string> name = Bounded(server_name, wire::kMaxServerNameLen);
  const std::optional<std::string> login = Bounded(login_name, wire::kMaxLoginNameLen);
  const std::optional<std::string> secret = Bounded(password, wire::kMaxPasswordLen);
  // A null login or password becomes an empty string; only over-long strings or a missing name and
  // address fail.
  if (!name || !login || !secret || (name->empty() && address == 0)) return kNorvaneFailure;
  std::vector<uint8_t> request;
  if (wire::EncodeLoginRequest({*name, *login, *secret}, &request) != wire::kWireOk) {
    return kNorvaneFailure;
  }
  std::vector<uint8_t> payload;
  if (ServerRequest(address, *name, kinds, request, wire::kLoginReply, &payload) != 0) {
    return kNorvaneFailure;
  }
  wire::LoginReply reply;
  if (wire::DecodeLoginReply(payload, &reply) != wire::kWireOk ||
      !ValidLoginResult(reply.result)) {
    return kNorvaneFailure;
  }
  // Succeeds with the server's own result code, which ValidLoginResult has kept in range, rather
  // than with 0.
  return reply.result;
}

int NorvaneClient::LoginIpServer(uint32_t address, const char* server_name,
                                 const char* login_name, const char* password) {
  return Login(address, server_name, wire::kKindIp, login_name, password);
}

int NorvaneClient::LoginIpxServer(const char* server_name, const char* login_name,
                                  const char* password) {
  return Login(0, server_name, wire::kKindIpx, login_name, password);
}

uint32_t NorvaneClient::ResolveName(const std::string& name) {
  // Resolution order: dotted IPv4 text, then the directory, then the system resolver; the first
  // answer wins.
  if (name.empty()) return 0;
  in_addr literal{};
  // A literal address is returned as parsed, already in network order, with no lookup.
  if (inet_pton(AF_INET, name.c_str(), &literal) == 1) return literal.s_addr;
  // The directory is only asked for names that fit the wire limit for server names.
  if (name.size() <= wire::kMaxServerNameLen) {
    if (auto s = directory_.FindByName(name, wire::kKindIp)) return s->endpoint.ip_net;
  }
  // Only names no server answers for reach the system resolver.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) return 0;
  uint32_t ip = 0;
  // Takes the first IPv4 entry in the list; the list is freed whether or not one was found.
  for (const addrinfo* a = result; a != nullptr && ip == 0; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      ip = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    }
  }
  ::freeaddrinfo(result);
  return ip;
}

int NorvaneClient::ResolveIpServerName(const char* server_name, uint32_t* address) {
  if (address == nullptr) return kNorvaneFailure;
  *address = 0;
  // Host names may be up to 255 characters here, longer than the server-name limit, since
  // ResolveName also consults the system resolver.
  const std::optional<std::string> name = Bounded(server_name, 255);
  if (!name) return kNorvaneFailure;
  const uint32_t ip = ResolveName(*name);
  // 0 is the not-found answer from ResolveName, so it cannot be returned as an address.
  if (ip == 0) return kNorvaneFailure;
  *address = ip;
  return 0;
}

int NorvaneClient::ResolveIpxServerName(const char* server_name,
                                        uint8_t network[kIpxNetworkSize],
                                        uint8_t node[kIpxNodeSize]) {
  if (network == nullptr || node == nullptr) return kNorvaneFailure;
  // Both outputs are zeroed first, so a failed lookup leaves them all zero.
  std::memset(network, 0, kIpxNetworkSize);
  std::memset(node, 0, kIpxNodeSize);
  const std::optional<std::string> name = Bounded(server_name, wire::kMaxServerNameLen);
  if (!name || name->empty()) return kNorvaneFailure;
  const std::optional<ServerInfo> s = directory_.FindByName(*name, wire::kKindIpx);
  if (!s) return kNorvaneFailure;
  std::memcpy(network, s->ipx_network.data(), kIpxNetworkSize);
  std::memcpy(node, s->ipx_node.data(), kIpxNodeSize);
  return 0;
}

int NorvaneClient::ResolveAddress(uint32_t address_host_order, char name[kServerNameSize]) {
  // Returns 0 (no name) for a null buffer or a zero address without any lookup.
  if (name == nullptr || address_host_order == 0) return 0;
  // Directory endpoints hold network order, so the host-order argument is converted before
  // comparing.
  const uint32_t ip = htonl(address_host_order);
  auto found_in = [&](const std::vector<ServerInfo>& servers) {
    for (const ServerInfo& s : servers) {
      if (s.endpoint.ip_net == ip) {
        CopyField(name, kServerNameSize, s.name);
        return true;
      }
    }
    return false;
  };
  // Broadcast discovery comes first. Only when that fails, and the address is not one of the
  // configured targets already asked, is it queried directly on the default discovery port.
  if (found_in(directory_.Discover(wire::kKindIp, "", false))) return 1;
  bool asked = false;
  // Set when any configured target has this address.
  for (const Endpoint& t : config_.targets) asked = asked || t.ip_net == ip;
  if (!asked && found_in(directory_.DiscoverAt(Endpoint{ip, kDefaultDiscoveryPort},
                                               wire::kKindIp))) {
    return 1;
  }
  return 0;
}

// --- QEN lines ---

std::optional<NorvaneClient::Target> NorvaneClient::QenTarget(const ConnectRecord& record) {
  // IPX records resolve only through the directory's network and node. IP records use the address
  // through ServerTarget, then the directory by name, then ResolveName with the configured port.
  const std::string name(record.ServerName());
  std::optional<Target> target;
  if (record.network_kind == ConnectRecord::kNetworkIpx) {
    std::array<uint8_t, 4> network;
    std::array<uint8_t, 6> node;
    std::memcpy(network.data(), record.IpxNetwork(), network.size());
    std::memcpy(node.data(), record.node, node.size());
    if (auto s = directory_.FindByIpx(network, node)) target = Target{s->endpoint, true};
  } else if (record.address != 0) {
    target = ServerTarget(record.address, name, wire::kKindIp);
  } else if (auto s = directory_.FindByName(name, wire::kKindIp)) {
    target = Target{s->endpoint, true};
  } else if (const uint32_t ip = ResolveName(name); ip != 0) {
    target = Target{Endpoint{ip, config_.server_port}, false};
  }
  if (!target) return std::nullopt;
  // The record's own port (set for tests and non-default servers) wins over everything.
  if (record.HasExtension()) {
    // The extension port is stored low byte first: for example, bytes 0x39, 0x30 give 0x3039 =
    // 12345. Port 0 keeps the target's own port.
    const uint16_t port = static_cast<uint16_t>(record.ext_port[0] | (record.ext_port[1] << 8));
    if (port != 0) target->endpoint.port = port;
  }
  return target;
}

int NorvaneClient::OpenQenAt(const Endpoint& at, const std::vector<uint8_t>& request,
                             uint8_t* line_number, uint8_t* modem_control) {
  platform::UniqueFd fd;
  // Connect results other than kConnected are returned unchanged, so OpenQenLine can see
  // kConnectRefused and retry.
  if (const int c = ConnectTcp(at, config_.connect_ms, &fd); c != kConnected) return c;
  // A single deadline covers both sending the request and reading the reply.
  const Deadline deadline(config_.reply_ms);
  if (!SendAll(fd.Get(), request, deadline)) return kNorvaneFailure;
  FrameBuffer buffer;
  wire::Frame frame;
  if (ReadFrame(fd.Get(), &buffer, deadline, &frame) != wire::kWireOk ||
      frame.type != wire::kQenOpenReply) {
    return kNorvaneFailure;
  }
  wire::QenOpenReply reply;
  if (wire::DecodeQenOpenReply(frame.payload, &reply) != wire::kWireOk) return kNorvaneFailure;
  switch (reply.status) {
    case wire::kQenOpened: break;
    // A busy line asks the caller to retry later. A missing line returns 0 with no handle created
    // and the socket closed.
    case wire::kQenLineBusy: return kRetryLater;
    case wire::kQenNoSuchLine: return 0;
    default: return kNorvaneFailure;
  }
  // Only the reply frame is removed. Bytes that came in the same read are handed to the new
  // receiver below, so early line data is not lost.
  buffer.Pop(frame.size);
  auto c = std::make_shared<Connection>();
  c->qen = true;
  c->fd = std::move(fd);
  c->line = reply.line_number;
  c->receiver = std::make_unique<QenReceiver>(reply.line_number);
  c->receiver->Feed(buffer.Pending());  // whatever the server sent right after its reply
  if (line_number != nullptr) *line_number = reply.line_number;
  if (modem_control != nullptr) *modem_control = reply.modem_control;
  // The new handle is the result; line_number and modem_control were already set from the reply.
  return Add(std::move(c));
}

int NorvaneClient::OpenQenLine(const ConnectRecord* record, const char* login_name,
                               const char* password, uint8_t* line_number,
                               uint8_t* modem_control) {
  if (record == nullptr) return kNorvaneFailure;
  const std::optional<std::string> login = Bounded(login_name, wire::kMaxLoginNameLen);
  const std::optional<std::string> secret = Bounded(password, wire::kMaxPasswordLen);
  if (!login || !secret) return kNorvaneFailure;
  wire::QenOpenRequest open;
  open.server_name = std::string(record->ServerName());
  open.general_line = std::string(record->EffectiveGeneralLine());
  open.specific_line = std::string(record->EffectiveSpecificLine());
  open.login_name = *login;
  open.password = *secret;
  std::vector<uint8_t> request;
  // The request is encoded once and reused for both attempts.
  if (wire::EncodeQenOpenRequest(open, &request) != wire::kWireOk) return kNorvaneFailure;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::optional<Target> target = QenTarget(*record);
    if (!target) return kNorvaneFailure;
    const int r = OpenQenAt(target->endpoint, request, line_number, modem_control);
    if (r == kConnectRefused && target->from_directory && attempt == 0) {
      directory_.Forget(open.server_name);
      continue;
    }
    return r;
  }
  return kRetryLater;
}

// Non-blocking drain of the out queue. EINTR retries, EAGAIN stops with the rest still queued, and
// any other error or a zero-byte send marks the line failed. For example, with 100 bytes queued,
// if the socket takes 60 and then would block, the first 60 are erased and 40 remain for the next
// call.
bool NorvaneClient::Flush(Connection& c) {
  size_t sent = 0;
  while (sent < c.out.size() && !c.failed) {
    const ssize_t n =
        ::send(c.fd.Get(), c.out.data() + sent, c.out.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      c.failed = true;
    }
  }
  c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(sent));
  return !c.failed;
}

int NorvaneClient::QueueControl(int handle, uint8_t line_number,
                                const std::vector<uint8_t>& frame) {
  const std::shared_ptr<Connection> c = Find(handle, true);
  // The line number must match the one the handle was opened with, and a failed line refuses
  // further frames.
  if (!c || c->line != line_number || c->failed) return kNorvaneFailure;
  if (c->out.size() + frame.size() > kOutLimit) return kNorvaneFailure;
  c->out.insert(c->out.end(), frame.begin(), frame.end());
  // The frame stays queued even when the socket takes only part of it; success means only that no
  // send error has occurred.
  return Flush(*c) ? 0 : kNorvaneFailure;
}

int NorvaneClient::CloseQenLine(int handle, uint8_t line_number) {
  // Taking the handle first means it is gone whatever happens next, and the call reports 0 for any
  // handle that existed.
  const std::shared_ptr<Connection> c = Take(handle, true);
  if (!c) return kNorvaneFailure;
  if (!c->failed) {
    std::vector<uint8_t> frame;
    // The close frame goes after everything already queued. Unlike Flush, this send blocks up to
    // reply_ms, and its result does not change the return value.
    wire::EncodeQenClose({line_number}, &frame);
    c->out.insert(c->out.end(), frame.begin(), frame.end());
    // Bytes the caller was told were sent still go out, within the reply bound.
    SendAll(c->fd.Get(), c->out, Deadline(config_.reply_ms));
  }
  return 0;
}

int NorvaneClient::SetQenLineFormat(int handle, uint8_t line_number, const QenLineFormat* format) {
  if (format == nullptr) return kNorvaneFailure;
  std::vector<uint8_t> frame;
  if (wire::EncodeQenLineFormat({line_number, *format}, &frame) != wire::kWireOk) {
    return kNorvaneFailure;
  }
  return QueueControl(handle, line_number, frame);
}

int NorvaneClient::QenModemControl(int handle, uint8_t line_number, uint8_t* modem_control,
                                   int function) {
  if (modem_control == nullptr) return kNorvaneFailure;
  // Only the DTR, RTS and carrier bits of the caller's state are kept; the function then sets or
  // clears one of DTR or RTS.
  uint8_t state = *modem_control & (kModemControlDtr | kModemControlRts | kModemControlCarrier);
  switch (function) {
    case kQenDtrOn: state |= kModemControlDtr; break;
    case kQenDtrOff: state &= static_cast<uint8_t>(~kModemControlDtr); break;
    case kQenRtsOn: state |= kModemControlRts; break;
    case kQenRtsOff: state &= static_cast<uint8_t>(~kModemControlRts); break;
    default: return kNorvaneFailure;
  }
  std::vector<uint8_t> frame;
  wire::QenModemControlMsg m{line_number, static_cast<uint8_t>(function), state};
  if (wire::EncodeQenModemControl(m, &frame) != wire::kWireOk) return kNorvaneFailure;
  const int r = QueueControl(handle, line_number, frame);
  // The caller's state changes only when the frame was queued, so a failure leaves it as it was.
  if (r == 0) *modem_control = state;
  return r;
}

int NorvaneClient::PurgeQen(int handle, uint8_t line_number, int function) {
  // Only the transmit and receive purge functions are sent; any other value fails before encoding.
  if (function != kQenPurgeTransmit && function != kQenPurgeReceive) return kNorvaneFailure;
  std::vector<uint8_t> frame;
  if (wire::EncodeQenPurge({line_number, static_cast<uint8_t>(function)}, &frame) !=
      wire::kWireOk) {
    return kNorvaneFailure;
  }
  return QueueControl(handle, line_number, frame);
}

int NorvaneClient::SendQen(int handle, uint8_t line_number, const uint8_t* data,
                           uint16_t length) {
  const std::shared_ptr<Connection> c = Find(handle, true);
  if (!c || c->line != line_number || c->failed) return kNorvaneFailure;
  // Flushing first frees queue room and detects a dead socket before new data is accepted.
  if (!Flush(*c)) return kNorvaneFailure;
  if (length == 0) return 0;
  if (data == nullptr) return kNorvaneFailure;
  // A full backlog accepts nothing and returns 0, which is not a failure, so the caller can try
  // again later.
  if (c->out.size() >= kSendBacklog) return 0;
  // Accepts what fits under the backlog. For example, with 4000 bytes queued and length 500, only
  // 96 bytes are taken.
  size_t accepted = kSendBacklog - c->out.size();
  if (accepted > length) accepted = length;
  for (size_t done = 0; done < accepted;) {
    size_t n = accepted - done;
    // Accepted data is split into frames of at most kMaxQenData bytes each.
    if (n > wire::kMaxQenData) n = wire::kMaxQenData;
    wire::EncodeQenData(line_number, std::span<const uint8_t>(data + done, n), &c->out);
    done += n;
  }
  if (!Flush(*c)) return kNorvaneFailure;
  // Reports the bytes accepted into the queue, even if some of them have not reached the socket
  // yet.
  return static_cast<int>(accepted);
}

int NorvaneClient::ReceiveQen(int handle, uint8_t line_number,
                              uint8_t buffer[kQenReceiveCapacity], uint16_t* length,
                              uint16_t* status) {
  if (length == nullptr || status == nullptr) return kNorvaneFailure;
  // The caller's *length sets the capacity, capped at kQenReceiveCapacity; both outputs are then
  // cleared.
  const size_t capacity = *length < kQenReceiveCapacity ? *length : kQenReceiveCapacity;
  *length = 0;
  *status = 0;
  const std::shared_ptr<Connection> c = Find(handle, true);
  // Unlike the send calls, a failed line is still read from, so data and events already buffered
  // can be delivered.
  if (!c || c->line != line_number) return kNorvaneFailure;
  Flush(*c);  // queued frames move on even while the caller only receives
  // Anything already buffered is delivered first. Only when nothing is ready does one non-blocking
  // read happen, followed by a second try.
  int r = c->receiver->Next(buffer, capacity, length, status);
  if (r != 0) return r;
  c->receiver->ReadFrom(c->fd.Get());
  return c->receiver->Next(buffer, capacity, length, status);
}

// --- streams ---

int NorvaneClient::ConnectStream(const Endpoint& at) {
  // Stream connections leave qen false, so only the stream calls accept their handles.
  platform::UniqueFd fd;
  const int r = ConnectTcp(at, config_.connect_ms, &fd);
  if (r != kConnected) return r;
  auto c = std::make_shared<Connection>();
  c->fd = std::move(fd);
  return Add(std::move(c));
}

int NorvaneClient::OpenStream(const ConnectRecord* record) {
  if (record == nullptr) return kNorvaneFailure;
  Endpoint at;
  // The record's effective port is required; 0 fails before any lookup.
  at.port = record->EffectivePort();
  if (at.port == 0) return kNorvaneFailure;
  if (record->network_kind == ConnectRecord::kNetworkIpx) {
    std::array<uint8_t, 4> network;
    std::array<uint8_t, 6> node;
    std::memcpy(network.data(), record->IpxNetwork(), network.size());
    std::memcpy(node.data(), record->node, node.size());
    const std::optional<ServerInfo> s = directory_.FindByIpx(network, node);
    if (!s) return kNorvaneFailure;
    // An IPX record supplies only the server's IP through the directory; the port still comes from
    // the record.
    at.ip_net = s->endpoint.ip_net;
  } else {
    // Search attempts leave the network kind 0 and fill only the address.
    at.ip_net = record->address != 0 ? record->address : ResolveName(std::string(record->ServerName()));
  }
  if (at.ip_net == 0) return kNorvaneFailure;
  return ConnectStream(at);
}

int NorvaneClient::OpenDirect(const ConnectRecord* record) {
  if (record == nullptr) return kNorvaneFailure;
  Endpoint at;
  at.port = record->EffectivePort();
  if (at.port == 0) return kNorvaneFailure;
  const std::string host(record->ServerName());
  // A host name in the record takes priority over its address; the address is used only when the
  // name is empty.
  at.ip_net = host.empty() ? record->address : ResolveName(host);
  if (at.ip_net == 0) return kNorvaneFailure;
  return ConnectStream(at);
}

int NorvaneClient::CloseStream(int handle) {
  // Removing the handle is the whole close; no data is sent.
  return Take(handle, false) ? 0 : kNorvaneFailure;
}

int NorvaneClient::SendStream(int handle, const uint8_t* data, uint16_t length) {
  const std::shared_ptr<Connection> c = Find(handle, false);
  if (!c) return kNorvaneFailure;
  if (length == 0) return 0;
  if (data == nullptr) return kNorvaneFailure;
  for (;;) {
    const ssize_t n = ::send(c->fd.Get(), data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    // Returns however many bytes the kernel took, possibly fewer than length, and 0 when the
    // socket would block.
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return kNorvaneFailure;
  }
}

int NorvaneClient::ReceiveStream(int handle, uint8_t* buffer, uint16_t* length) {
  if (length == nullptr) return kNorvaneFailure;
  const uint16_t capacity = *length;
  *length = 0;
  const std::shared_ptr<Connection> c = Find(handle, false);
  if (!c) return kNorvaneFailure;
  // With no room, 0 is returned without reading, so the end of the stream is not noticed on such a
  // call.
  if (capacity == 0 || buffer == nullptr) return 0;
  for (;;) {
    const ssize_t n = ::recv(c->fd.Get(), buffer, capacity, MSG_DONTWAIT);
    if (n > 0) {
      *length = static_cast<uint16_t>(n);
      return static_cast<int>(n);
    }
    // End of stream is reported as failure, unlike a would-block, which returns 0.
    if (n == 0) return kNorvaneFailure;  // the server closed the line
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return kNorvaneFailure;
  }
}

int NorvaneClient::StreamFd(int handle) {
  // Gives -1 for an unknown handle or one of the other kind.
  const std::shared_ptr<Connection> c = Find(handle, false);
  return c ? c->fd.Get() : -1;
}

int NorvaneClient::QenFd(int handle) {
  const std::shared_ptr<Connection> c = Find(handle, true);
  return c ? c->fd.Get() : -1;
}

std::unique_ptr<Norvane> CreateNorvane(const NorvaneConfig& config) {
  return std::make_unique<NorvaneClient>(config);
}

}  // namespace orvi::norvane

namespace orvi {

std::unique_ptr<Norvane> CreateNorvane() {
  // The default factory takes its configuration from the environment.
  return std::make_unique<norvane::NorvaneClient>(norvane::ConfigFromEnvironment());
}

}  // namespace orvi
