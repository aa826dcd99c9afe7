#pragma once
// SessionChannel over the four Unix-domain sockets that the listener hands to a session.

#include "Service/pipes/session_pipes.h"
#include "Service/session/session_channel.h"

namespace orvi::session {

class SocketSessionChannel final : public SessionChannel {
 public:
  // A reply that waits for room on ControlRead gives up once `stop_fd` turns readable.
  SocketSessionChannel(pipes::SessionPipes pipes, int stop_fd);
  ~SocketSessionChannel() override { Close(); }

  int ReadControl(uint8_t* buf, size_t cap) override;
  bool WriteControl(std::span<const uint8_t> bytes) override;
  int PeekData(uint8_t* buf, size_t cap) override;
  int DiscardData(size_t n) override;
  int WriteData(std::span<const uint8_t> bytes) override;
  void FlushDataRead() override {}
  int ControlWaitFd() const override { return pipes_.control_write.Get(); }
  int DataWaitFd() const override { return pipes_.data_write.Get(); }
  int DataReadWaitFd() const override { return pipes_.data_read.Get(); }
  void Close() override;

 private:
  pipes::SessionPipes pipes_;
  int stop_fd_;
};

}  // namespace orvi::session
