#pragma once
// The driver's side of the four sockets of one port: connects a set the way the service's
// listener pairs them, writes requests and application data, reads replies and line data.
//
// One DriverChannel per opened port. A channel is used by one thread at a time; Connect() of
// different channels in one process is serialised, so concurrent opens never mix their sets.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "contracts/driver_channel.h"
#include "platform/unique_fd.h"

namespace orvi::driver {

inline constexpr int kChannelOk = 0;
inline constexpr int kChannelNotRunning = -1;  // no service offers the sockets
inline constexpr int kChannelClosed = -2;      // the service has closed its side
inline constexpr int kChannelTimeout = -3;     // nothing arrived in the time given
inline constexpr int kChannelFailed = -4;      // a system call failed (errno tells)
inline constexpr int kChannelBadRequest = -5;  // the request cannot be encoded
inline constexpr int kChannelNotConnected = -6;

const char* ChannelResultText(int result);

class DriverChannel {
 public:
  DriverChannel() = default;
  DriverChannel(DriverChannel&&) noexcept = default;
  DriverChannel& operator=(DriverChannel&&) noexcept = default;

  // Connects ControlWrite, DataRead and DataWrite, then ControlRead: the listener hands a set
  // to a session when ControlRead arrives. kChannelNotRunning when the service is stopped.
  int Connect(const std::string& run_dir);
  bool Connected() const { return fds_[0].Valid(); }
  void Close();

  // Requests on ControlWrite, each in one write. kChannelOk or a result code.
  int SendOpenPort(std::string_view port_name);
  int SendSetBaudRate(uint32_t rate);
  int SendSetLineFormat(uint8_t data_bits, uint8_t stop_code, uint8_t parity);
  // Modem control A to D, the purges and the close.
  int SendBareRequest(uint8_t code);
  int SendClosePort() { return SendBareRequest(channel::kReqClosePort); }
  // Several requests (or any bytes) in one write, so the service reads them as one chunk.
  // At most channel::kControlChunkSize bytes.
  int SendRequestBytes(std::span<const uint8_t> bytes);

  // The next reply on ControlRead. timeout_ms: -1 waits without limit, 0 not at all.
  int ReadReply(channel::Reply& out, int timeout_ms);
  // For a driver whose poll said ControlRead is readable: the replies that have come, one
  // per call, from as few reads as possible. A read that leaves room in the buffer has taken
  // all there was, so the call after its last reply answers kChannelTimeout without reading;
  // the next call reads again.
  int ReadReplyNow(channel::Reply& out);
  // Line data from DataRead: the number of bytes read (> 0) or a result code.
  int ReadData(std::span<uint8_t> out, int timeout_ms);
  // Application output on DataWrite: the number of bytes written (> 0) or a result code.
  int WriteData(std::span<const uint8_t> bytes);

  // For poll sets of a driver that serves many ports.
  int ControlReadFd() const;
  int DataReadFd() const;
  // For a driver that writes application output without blocking (set O_NONBLOCK on it).
  int DataWriteFd() const;
  // For a driver that keeps data behind the requests before it (SIOCOUTQ tells whether the
  // service has read them).
  int ControlWriteFd() const;

 private:
  enum Slot : size_t { kControlRead, kControlWrite, kDataRead, kDataWrite, kSlots };
  int Send(std::span<const uint8_t> bytes);
  int WaitReadable(int fd, int timeout_ms);
  // One read of ControlRead into the pending replies, without waiting.
  int ReceiveReplies();
  // A complete reply from the pending bytes; false when there is none.
  bool TakePending(channel::Reply& out);

  std::array<platform::UniqueFd, kSlots> fds_;
  // Replies read but not yet taken: room for a busy session's worth (a RepSent and a
  // RepModemStatus per pass).
  std::array<uint8_t, 512> pending_{};
  size_t pending_size_ = 0;
  bool read_all_ = false;
};

}  // namespace orvi::driver
