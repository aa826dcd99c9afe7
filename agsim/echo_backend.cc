/*
 * Loops a line back on itself through a nonblocking pipe: what is written to the line's write end
 * comes back on its read end. Opening, closing and purging all empty the pipe, so a new holder
 * starts without a predecessor's leftovers. Modem state follows the line's settings as a loopback
 * plug's wiring would: RTS shows as CTS, DTR as DSR and DCD.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "agsim/backend.h"

namespace orvi::agsim {
namespace {

// A pipe is the plug's wire: it holds the bytes in flight (64 KiB) and is pollable.
class EchoBackend final : public Backend {
 public:
  EchoBackend(platform::UniqueFd r, platform::UniqueFd w) : r_(std::move(r)), w_(std::move(w)) {}

  int Open(std::string*) override {
    DrainFd(r_.Get());
    return 0;
  }
  void Close() override { DrainFd(r_.Get()); }
  int ReadFd() const override { return r_.Get(); }
  int WriteFd() const override { return w_.Get(); }
  void Purge(uint8_t) override { DrainFd(r_.Get()); }
  uint8_t ModemState(const SerialSettings& s) const override {
    uint8_t state = 0;
    if (s.rts) state |= kModemCts;
    if (s.dtr) state |= kModemDsr | kModemDcd;
    return state;
  }

 private:
  platform::UniqueFd r_;
  platform::UniqueFd w_;
};

}  // namespace

std::unique_ptr<Backend> MakeEchoBackend(std::string* error) {
  int fds[2];
  // Nonblocking ends let the poll loop read and write without stalling; O_CLOEXEC keeps them out
  // of child processes.
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<EchoBackend>(platform::UniqueFd(fds[0]), platform::UniqueFd(fds[1]));
}

}  // namespace orvi::agsim
