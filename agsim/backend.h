#pragma once
// What sits behind a line's serial port: a loopback plug, a pseudo-terminal a test holds, or a
// TCP relay. A backend is a pair of non-blocking descriptors (read side, write side) that the
// daemon polls, plus what a serial port has besides data: settings, purges and modem lines.
//
// Used by the daemon's single thread only.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "agsim/config.h"
#include "agsim/serial_state.h"
#include "platform/unique_fd.h"

namespace orvi::agsim {

class Backend {
 public:
  virtual ~Backend() = default;

  // A client takes the line. -1 (with `error`) when the far side cannot be reached.
  virtual int Open(std::string* error) = 0;
  // The client has left.
  virtual void Close() = 0;

  // Non-blocking descriptors; -1 while closed.
  virtual int ReadFd() const = 0;
  virtual int WriteFd() const = 0;
  // read(2)/write(2) results: bytes, 0 for the far side's end, -1 with errno.
  ssize_t Read(std::span<uint8_t> buf);
  ssize_t Write(std::span<const uint8_t> data);

  virtual void Apply(const SerialSettings& settings) { (void)settings; }
  // kPurgeReceive: data from the line not yet read; kPurgeTransmit: data on its way to it.
  virtual void Purge(uint8_t which) = 0;
  // CTS, DSR, RI, DCD as the far side drives them, given our DTR and RTS.
  virtual uint8_t ModemState(const SerialSettings& settings) const = 0;
  // Where a test reaches the line's far side (the pty slave); empty if nowhere.
  virtual std::string Path() const { return {}; }
};

// Data written comes back; RTS drives CTS, DTR drives DSR and DCD.
std::unique_ptr<Backend> MakeEchoBackend(std::string* error);
// A pseudo-terminal pair made now, slave in raw mode; settings are applied to it with termios.
std::unique_ptr<Backend> MakePtyBackend(std::string* error);
// Each Open connects to address:port.
std::unique_ptr<Backend> MakeRelayBackend(const std::string& address, uint16_t port);

// Reads and discards whatever `fd` (non-blocking) has.
void DrainFd(int fd);

}  // namespace orvi::agsim
