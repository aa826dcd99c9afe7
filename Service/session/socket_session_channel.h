#pragma once
// SessionChannel over the four Unix-domain sockets that the listener hands to a session.
//
// Fewer system calls per pass, the same bytes on every pipe, in the same order on each: replies
// are held and written together (see SessionChannel::WriteControl), line bytes are held while
// more follow at once and written in one go (HoldData), and DataWrite is read ahead into the
// 1024-byte transmit buffer, from which peeks are served and discards taken.
// The read-ahead bytes are still the pipe's: they leave it only as the session discards them,
// in order.

#include <array>
#include <cstddef>
#include <cstdint>

#include "Service/pipes/session_pipes.h"
#include "common/byte_queue.h"
#include "Service/session/session_channel.h"

namespace orvi::session {

class SocketSessionChannel final : public SessionChannel {
 public:
  // A reply that waits for room on ControlRead gives up once `stop_fd` turns readable.
  SocketSessionChannel(pipes::SessionPipes pipes, int stop_fd);
  ~SocketSessionChannel() override { Close(); }

  int ReadControl(uint8_t* buf, size_t cap) override;
  bool WriteControl(std::span<const uint8_t> bytes) override;
  bool FlushControl() override;
  void EndOfPass() override {
    if (urgent_held_) FlushControl();
  }
  int PeekData(uint8_t* buf, size_t cap) override;
  int DiscardData(size_t n) override;
  bool DataPending() const override { return !ahead_.empty(); }
  int WriteData(std::span<const uint8_t> bytes) override;
  bool HoldData(std::span<const uint8_t> bytes) override;
  int FlushData() override;
  void FlushDataRead() override {}
  int ControlWaitFd() const override { return pipes_.control_write.Get(); }
  int DataWaitFd() const override { return pipes_.data_write.Get(); }
  int DataReadWaitFd() const override { return pipes_.data_read.Get(); }
  void Close() override;

 private:
  // Writes all of `bytes` on ControlRead, waiting for room unless the service stops.
  bool SendControl(std::span<const uint8_t> bytes);
  // One write on DataRead of the held line bytes and then `bytes`, as far as the pipe takes
  // them: how many of `bytes` went (the held ones go first), -1 when the pipe is gone.
  int SendData(std::span<const uint8_t> bytes);

  pipes::SessionPipes pipes_;
  int stop_fd_;
  // Replies not yet written; as much as ControlRead's out buffer holds.
  std::array<uint8_t, 512> replies_{};
  size_t replies_size_ = 0;
  // A reply that tells the driver something new is among them.
  bool urgent_held_ = false;
  // The status of the last RepModemStatus taken; -1 before the first.
  int last_modem_status_ = -1;
  // Line bytes held back. DataRead holds about 4 KiB however small its buffer is asked to be
  // (the kernel's floor), but only 2 KiB as 1024-byte writes: three receives held and the
  // fourth fill it with one write, and wake the driver once.
  common::ByteQueue<3072> held_;
  // DataWrite's head, read ahead: it still waits for the line.
  common::ByteQueue<1024> ahead_;
};

}  // namespace orvi::session
