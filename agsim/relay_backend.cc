/*
 * Backend that carries a line's data over a TCP connection to a fixed address and port. Open makes
 * the connection and the one socket serves as both read and write descriptor until Close drops it.
 * Only the receive side can be purged, and the modem lines report a constant state.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "agsim/backend.h"

namespace orvi::agsim {
namespace {

// The daemon is single-threaded: a relay target that does not answer may hold it this long.
constexpr int kConnectTimeoutMs = 2000;

class RelayBackend final : public Backend {
 public:
  RelayBackend(std::string address, uint16_t port) : address_(std::move(address)), port_(port) {}

  // Connects without blocking, then waits up to kConnectTimeoutMs for writability and reads
  // SO_ERROR for the outcome.
  int Open(std::string* error) override {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port_);
    if (inet_pton(AF_INET, address_.c_str(), &sa.sin_addr) != 1) {
      *error = "bad relay address " + address_;
      return -1;
    }
    platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
      *error = std::string("socket: ") + std::strerror(errno);
      return -1;
    }
    if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      // EINPROGRESS is the usual answer for a non-blocking connect; any other error fails at once.
      if (errno != EINPROGRESS) {
        *error = Target() + ": " + std::strerror(errno);
        return -1;
      }
      pollfd p{fd.Get(), POLLOUT, 0};
      int r;
      do {
        r = poll(&p, 1, kConnectTimeoutMs);
      } while (r < 0 && errno == EINTR);
      int so_error = 0;
      socklen_t len = sizeof so_error;
      // r == 0 is a timeout; r < 0 skips getsockopt and reports poll's errno; otherwise a nonzero
      // SO_ERROR, such as a refusal, is reported.
      if (r <= 0 || getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &so_error, &len) != 0 || so_error != 0) {
        *error = Target() + ": " + (r == 0 ? "connect timed out" : std::strerror(so_error ? so_error : errno));
        return -1;
      }
    }
    int one = 1;
    setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // fd_ changes only on success, so a failed Open leaves ReadFd and WriteFd as they were.
    fd_ = std::move(fd);
    return 0;
  }
  void Close() override { fd_.Reset(); }
  int ReadFd() const override { return fd_.Get(); }
  int WriteFd() const override { return fd_.Get(); }
  void Purge(uint8_t which) override {
    // A transmit purge does nothing here.
    if (which & kPurgeReceive) DrainFd(fd_.Get());
  }
  // Whatever is at the far end counts as a device that is present and ready.
  uint8_t ModemState(const SerialSettings&) const override { return kModemCts | kModemDsr | kModemDcd; }

 private:
  std::string Target() const { return "relay " + address_ + ":" + std::to_string(port_); }

  std::string address_;
  uint16_t port_;
  platform::UniqueFd fd_;
};

}  // namespace

std::unique_ptr<Backend> MakeRelayBackend(const std::string& address, uint16_t port) {
  return std::make_unique<RelayBackend>(address, port);
}

}  // namespace orvi::agsim
