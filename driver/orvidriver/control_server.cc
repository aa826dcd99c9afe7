/*
 * Runs the control socket inside the caller's poll loop. FillPoll() lists the listening socket
 * first and then each client, and OnPoll() must get those entries back in the same order. Each
 * connection carries one request, usually with the port's pty descriptor attached. Serve() grants
 * the right to use the port from that descriptor's device and access mode, or else from the peer's
 * credentials against the pty node. It then answers at once or marks the client as waiting.
 * ModemStatusChanged(), SessionEnded() and OpenSettled() answer waiting WAIT and OPEN clients
 * later. Finished clients are only flagged done, and Sweep() removes them between passes, so
 * positions stay valid within a pass.
 */
#include "driver/orvidriver/control_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/orvidriver/port.h"

namespace orvi::driver {

namespace {

// Zeroing the whole address keeps unused bytes defined. A path as long as sun_path or longer is
// refused, since the copy below needs room for the terminating NUL as well.
bool FillAddress(const std::string& path, sockaddr_un* addr) {
  *addr = sockaddr_un{};
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Whether something answers on the socket file.
bool SomeoneListens(const sockaddr_un& addr) {
  // A successful connect means a live server. A missing or refused socket file gives false, and so
  // does a failure to create the probe, which lets Listen() replace the file.
  platform::UniqueFd probe(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!probe) return false;
  return connect(probe.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

// Reads one request and the descriptor that came with it (-1 for none). Bytes read, 0 when
// the peer has gone, -1 for nothing yet or an error.
ssize_t ReceiveRequest(int fd, char* text, size_t capacity, platform::UniqueFd* passed) {
  iovec io{text, capacity};
  // Room for up to four descriptors in one message; MSG_CMSG_CLOEXEC below marks each received one
  // close-on-exec.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  msghdr msg{};
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  do {
    // MSG_DONTWAIT keeps a wake-up with nothing to read from blocking the driver's single thread;
    // an interrupted call is retried.
    n = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // The payload after the header is a whole number of ints: two descriptors give CMSG_LEN(8) -
    // CMSG_LEN(0) = 8 bytes, so count is 2.
    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int received;
      // Copied out rather than dereferenced, because CMSG_DATA need not be aligned for int.
      std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
      // The first descriptor is the port; any more are closed unread.
      if (!passed->Valid()) passed->Reset(received);
      else close(received);
    }
  }
  // A request bigger than the buffer arrives cut short; it counts as failed rather than being
  // parsed in part.
  if (n > 0 && (msg.msg_flags & MSG_TRUNC) != 0) return -1;
  return n;
}

// Without SO_PEERCRED the peer stays unknown, and Admits() then refuses it.
PeerCredentials CredentialsOf(int fd) {
  PeerCredentials peer;
  ucred cred{};
  socklen_t length = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) {
    return peer;
  }
  peer.known = true;
  peer.uid = cred.uid;
  peer.gid = cred.gid;
  peer.groups.resize(32);
  // The first try has room for 32 groups. On ERANGE the kernel writes the size it needs into
  // `bytes`, so the second try uses that size plus one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    socklen_t bytes = static_cast<socklen_t>(peer.groups.size() * sizeof(gid_t));
    if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, peer.groups.data(), &bytes) == 0) {
      // The kernel shrinks `bytes` to what it wrote: three 4-byte groups give 12 bytes and a
      // vector of 3.
      peer.groups.resize(bytes / sizeof(gid_t));
      return peer;
    }
    if (errno != ERANGE) break;
    peer.groups.resize(bytes / sizeof(gid_t) + 1);
  }
  peer.groups.clear();  // only the primary group counts then
  return peer;
}

// Whether `peer` may open the port's pty for reading and writing, judged on the node as it is
// now (its mode may have been changed since the driver made it).
bool PeerMayOpen(const PeerCredentials& peer, const Port& port) {
  // Root passes without the node being looked at.
  if (peer.known && peer.uid == 0) return true;
  const PortReport report = port.Report();
  struct stat st{};
  // A port with no pty path yet, or whose node cannot be stat'ed, gives no right.
  if (report.pts[0] == '\0' || stat(report.pts, &st) != 0) return false;
  return MayReadWrite(peer, st.st_uid, st.st_gid, st.st_mode);
}

bool InUse(const Port& port) { return port.AppPresent() || port.InSession(); }

}  // namespace

ControlServer::~ControlServer() { Close(); }

int ControlServer::Listen(const std::string& path) {
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) {
    errno = ENAMETOOLONG;
    return kListenFailed;
  }
  // A live server keeps its file untouched, so a second driver cannot take a running one's socket;
  // only then is the leftover file removed so that bind() can succeed.
  if (SomeoneListens(addr)) return kListenInUse;
  unlink(path.c_str());  // left by a driver that did not end cleanly
  // Nonblocking, so the loop in Accept() ends when no connection is left.
  platform::UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return kListenFailed;
  if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return kListenFailed;
  }
  // Anyone may ask; what a request may do is decided per request.
  chmod(path.c_str(), 0666);
  // Once bind has made the file, a failure here removes it again, because no listen_ will own it
  // for Close() to unlink.
  if (listen(fd.Get(), 16) != 0) {
    unlink(path.c_str());
    return kListenFailed;
  }
  // From here on, Close() unlinks path_, and only while listen_ is set, so a second Close()
  // removes nothing.
  listen_ = std::move(fd);
  path_ = path;
  return kListenOk;
}

void ControlServer::Close() {
  // Dropping the clients closes their connections before the socket file goes.
  clients_.clear();
  if (listen_) {
    listen_.Reset();
    unlink(path_.c_str());
  }
}

void ControlServer::FillPoll(std::vector<pollfd>& fds) {
  Sweep();
  fds.push_back(pollfd{listen_.Get(), POLLIN, 0});
  for (const Client& c : clients_) fds.push_back(pollfd{c.fd.Get(), POLLIN, 0});
}

void ControlServer::OnPoll(const pollfd* fds, size_t count, uint64_t now_ms) {
  if (count == 0) return;
  // Clients by position, as FillPoll() listed them; nobody is removed before Sweep().
  for (size_t i = 0; i + 1 < count && i < clients_.size(); ++i) {
    // Only clients with events are read, and a client already done is not read again. With count
    // 4, entries 1 to 3 map to clients_[0] to clients_[2].
    if (fds[i + 1].revents != 0 && !clients_[i].done && !Serve(clients_[i])) {
      clients_[i].done = true;
    }
  }
  Sweep();
  // Clients accepted now get no events this round; the next FillPoll() lists them.
  if ((fds[0].revents & POLLIN) != 0) Accept(now_ms);
}

void ControlServer::Sweep() {
  std::erase_if(clients_, [](const Client& c) { return c.done; });
}

// 0 means nothing is due. Waiting clients have no idle limit. Clients accepted at 1000 and 3000
// give 6000.
uint64_t ControlServer::Deadline() const {
  uint64_t next = 0;
  for (const Client& c : clients_) {
    if (c.waiting || c.done) continue;
    const uint64_t due = c.since_ms + kControlIdleMs;
    if (next == 0 || due < next) next = due;
  }
  return next;
}

void ControlServer::OnTime(uint64_t now_ms) {
  for (Client& c : clients_) {
    // The idle time counts from the accept and is never renewed, because a connection carries one
    // request. Expired clients are only marked, and the next Sweep() closes them.
    if (!c.waiting && now_ms >= c.since_ms + kControlIdleMs) c.done = true;
  }
}

void ControlServer::Accept(uint64_t now_ms) {
  for (;;) {
    // Repeats until accept fails, for instance once the nonblocking queue is empty.
    platform::UniqueFd fd(accept4(listen_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) return;
    Client c;
    c.peer = CredentialsOf(fd.Get());
    // Guest status is worked out before admission, so that Admits() can apply the guest pool.
    c.guest = !MayUseAnyPort(c.peer);
    if (!Admits(c.peer, c.guest)) continue;  // closed: that peer has its share
    c.fd = std::move(fd);
    c.since_ms = now_ms;
    clients_.push_back(std::move(c));
  }
}

bool ControlServer::MayUseAnyPort(const PeerCredentials& peer) {
  if (!peer.known) return false;
  if (peer.uid == 0) return true;
  bool any = false;
  // Once one port allows access, the || skips the remaining stat() calls.
  ports_.ForEachPort([&](const Port& port) { any = any || PeerMayOpen(peer, port); });
  return any;
}

bool ControlServer::Admits(const PeerCredentials& peer, bool guest) const {
  if (!peer.known) return false;
  // Clients marked done but not yet swept do not count. With 31 live connections for uid 1000, a
  // 32nd is admitted and a 33rd is closed; a guest also needs fewer than 16 live guests.
  size_t total = 0, same_peer = 0, guests = 0;
  for (const Client& c : clients_) {
    if (c.done) continue;
    ++total;
    if (c.peer.uid == peer.uid) ++same_peer;
    if (c.guest) ++guests;
  }
  if (total >= kMaxControlClients || same_peer >= kMaxClientsPerPeer) return false;
  return !guest || guests < kMaxGuestClients;
}

size_t ControlServer::WaitsOf(uid_t uid) const {
  size_t n = 0;
  for (const Client& c : clients_) {
    if (!c.done && c.waiting && c.peer.uid == uid) ++n;
  }
  return n;
}

bool ControlServer::MayUse(const Client& client, const Port& port, dev_t passed,
                           bool passed_read_write) const {
  // A passed descriptor grants the right only if it is the port's current pty and is open
  // read-write; `passed != 0` keeps a port with no device from matching. Otherwise the peer's own
  // credentials decide.
  if (passed != 0 && passed == port.slave_device() && passed_read_write) return true;
  return PeerMayOpen(client.peer, port);
}

void ControlServer::Reply(Client& client, const char* text) {
  // Nonblocking and result ignored. MSG_NOSIGNAL makes a vanished peer cost an EPIPE rather than a
  // SIGPIPE, and SOCK_SEQPACKET delivers the reply as one message.
  send(client.fd.Get(), text, std::strlen(text), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void ControlServer::ReplyReport(Client& client, const Port& port) {
  char text[kControlMessageMax];
  if (FormatPortReport(port.Report(), text) < 0) {
    Reply(client, "ERR report too long");
    return;
  }
  Reply(client, text);
}

// Returning true keeps the client for another poll; false marks it done.
bool ControlServer::Serve(Client& client) {
  char text[kControlMessageMax];
  platform::UniqueFd passed;
  // One byte is held back for the NUL written after the request.
  const ssize_t n = ReceiveRequest(client.fd.Get(), text, sizeof text - 1, &passed);
  if (n == 0) return false;  // gone (a waiter that gave up)
  // A read with nothing yet keeps the client; any other error ends it.
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
  // A waiting client has had its request, so any further message ends the connection.
  if (client.waiting) return false;  // one request per connection
  text[n] = '\0';
  ControlRequest request;
  if (ParseControlRequest({text, static_cast<size_t>(n)}, &request) != 0) {
    Reply(client, "ERR bad request");
    return false;
  }
  Port* port = nullptr;
  dev_t passed_device = 0;
  bool passed_read_write = false;
  if (passed) {
    // The open file's access mode counts, not only its device: an O_PATH descriptor or one
    // opened for writing only can be had without the right to use the port.
    struct stat st{};
    const int flags = fcntl(passed.Get(), F_GETFL);
    // Only a character device is looked up. Any other descriptor leaves `port` null and gets "no
    // such port".
    if (fstat(passed.Get(), &st) == 0 && S_ISCHR(st.st_mode)) {
      port = ports_.FindPortByDevice(st.st_rdev);
      passed_device = st.st_rdev;
      passed_read_write = flags >= 0 && FlagsReadWrite(flags);
    }
    // The descriptor is closed before any reply is sent.
    passed.Reset();
  } else if (request.verb == ControlVerb::kStatus && request.port[0] != '\0') {
    port = ports_.FindPortByName(request.port);
  } else {
    Reply(client, "ERR the port's descriptor is needed");
    return false;
  }
  if (port == nullptr) {
    Reply(client, "ERR no such port");
    return false;
  }
  // Recorded for AnswerOpen(), which compares it with the port's current pty.
  client.device = passed_device;
  if (!MayUse(client, *port, passed_device, passed_read_write)) {
    // Without the right, STATUS still answers, but only with the port's name and whether it is in
    // use.
    if (request.verb == ControlVerb::kStatus) {
      PortSummary summary;
      std::snprintf(summary.port, sizeof summary.port, "%s", port->name().c_str());
      summary.in_use = InUse(*port);
      char summary_text[kControlMessageMax];
      Reply(client, FormatPortSummary(summary, summary_text) < 0 ? "ERR report too long"
                                                                 : summary_text);
      return false;
    }
    Reply(client, "ERR EACCES no right to use the port");
    return false;
  }
  const bool waits = request.verb == ControlVerb::kWait || request.verb == ControlVerb::kOpen;
  // WAIT and OPEN hold connections, so each uid gets at most kMaxWaitsPerPeer of them at once.
  if (waits && WaitsOf(client.peer.uid) >= kMaxWaitsPerPeer) {
    Reply(client, "ERR EAGAIN too many waits");
    return false;
  }
  switch (request.verb) {
    case ControlVerb::kStatus:
      ReplyReport(client, *port);
      return false;
    case ControlVerb::kModem:
      // Taken whatever the session is doing: it applies them when it can.
      if (port->SetModemLines(request.op, request.mask) != 0) {
        Reply(client, "ERR the port is not open");
        return false;
      }
      ReplyReport(client, *port);
      return false;
    case ControlVerb::kFormat:
      if (port->SetFormatOverride(request.data_bits, request.parity) != 0) {
        Reply(client, "ERR the port is not open");
        return false;
      }
      ReplyReport(client, *port);
      return false;
    case ControlVerb::kWait:
      if (!port->InSession()) {
        Reply(client, "ERR no session");
        return false;
      }
      // The connection stays open until ModemStatusChanged() reports a matching change or
      // SessionEnded() reports a hangup.
      client.waiting = true;
      client.port = port->name();
      client.mask = request.mask;
      return true;
    case ControlVerb::kOpen:
      client.waiting = true;
      client.opening = true;
      client.port = port->name();
      // An open that has already settled is answered now and ends; otherwise the client waits for
      // OpenSettled() or SessionEnded().
      return !AnswerOpen(client, *port);
    case ControlVerb::kExclusive:
      if (port->SetExclusive(request.exclusive) != 0) {
        Reply(client, "ERR the port is not open");
        return false;
      }
      Reply(client, "OK");
      return false;
  }
  return false;
}

// Returns true when a reply has been sent and the client can be finished with.
bool ControlServer::AnswerOpen(Client& client, const Port& port) {
  // The caller's pty is no longer the port's: it was hung up.
  if (port.slave_device() != client.device) {
    Reply(client, "ERR ENXIO the port could not be connected");
    return true;
  }
  // Another application holds the port exclusively (TIOCEXCL): this open is refused as a tty
  // refuses it.
  if (port.exclusive()) {
    Reply(client, "ERR EBUSY the port is held exclusively");
    return true;
  }
  switch (port.OpenState()) {
    case OpenOutcome::kConnected:
      Reply(client, "OK connected");
      return true;
    // Both leave the client waiting without a reply.
    case OpenOutcome::kFailed:
    case OpenOutcome::kNone:
      return false;
  }
  return false;
}

void ControlServer::OpenSettled(const Port& port) {
  for (Client& c : clients_) {
    // Called when the port's open settles; each OPEN client of that port is retried and is
    // finished once it is answered.
    if (c.done || !c.opening || c.port != port.name()) continue;
    if (AnswerOpen(c, port)) c.done = true;
  }
}

void ControlServer::ModemStatusChanged(const std::string& port, uint8_t old_status,
                                       uint8_t new_status) {
  for (Client& c : clients_) {
    // OPEN clients are skipped; only WAIT clients whose mask matches the change are answered.
    if (c.done || !c.waiting || c.opening || c.port != port) continue;
    if (!ModemChangeMatches(c.mask, old_status, new_status)) continue;
    Reply(c, "OK changed");
    c.done = true;
  }
}

void ControlServer::SessionEnded(const Port& port) {
  for (Client& c : clients_) {
    if (c.done || !c.waiting || c.port != port.name()) continue;
    // An open waits through the end of an earlier session for its own.
    if (c.opening) {
      if (AnswerOpen(c, port)) c.done = true;
      continue;
    }
    // The session a WAIT watched has gone, so the client gets a hangup and is finished.
    Reply(c, "ERR hangup");
    c.done = true;
  }
}

}  // namespace orvi::driver
