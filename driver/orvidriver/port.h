#pragma once
// One virtual serial port: its pty, its link, and the driver's side of the service's pipes for
// the application that has it open.
//
// A session runs from an application's first open to its last close: the port connects a pipe
// set, sends ReqOpenPort with the settings in force and raises DTR and RTS, relays bytes both
// ways with bounded buffers, turns termios changes and flushes into requests, and at the last
// close sends what the application wrote, waits until the service has taken it (RepSent), sends
// ReqClosePort and waits for RepClosed. A failed open, RepStop or a service that goes away hang
// the application up; the port is then offered afresh on a new pty under the same link. After
// RepStop the line bytes the service had already written are read first, and the hang-up waits
// until the application has read them (as a dropped serial line leaves received bytes
// readable), for at most kStopDeliveryMs.
//
// Used by the driver's thread only.

#include <poll.h>

#include <cstdint>
#include <span>
#include <string>

#include "driver/channel/driver_channel_client.h"
#include "driver/orvidriver/byte_queue.h"
#include "driver/orvidriver/control_protocol.h"
#include "driver/orvidriver/inotify_watch.h"
#include "driver/orvidriver/port_links.h"
#include "driver/orvidriver/port_machine.h"
#include "driver/orvidriver/port_settings.h"
#include "driver/orvidriver/virtual_pty.h"
#include "platform/clock.h"

namespace orvi::driver {

// After a pty could not be made, the next try.
inline constexpr uint32_t kRetryMs = 1000;
// While the service has not read a request yet, data waits; how often to look again (doubling
// from the first to the last).
inline constexpr uint32_t kRequestCheckFirstMs = kRecheckFirstMs;
inline constexpr uint32_t kRequestCheckLastMs = kRecheckLastMs;
// Bytes written to a pty master reach the slave's input queue a moment later (the kernel
// pushes them from a work queue), so an empty queue counts only this long after the last write.
inline constexpr uint32_t kMasterSettleMs = 100;
// An application's close is reported (inotify) before its tty is released; how long to wait
// for the release before taking the port as opened again by another application.
inline constexpr int kCloseReleaseWaitMs = 50;

class Port;

// What a port tells the daemon about.
class PortObserver {
 public:
  virtual ~PortObserver() = default;
  virtual void ModemStatusChanged(Port& port, uint8_t old_status, uint8_t new_status) = 0;
  // The session ended or the application was hung up: waiters on modem lines give up.
  virtual void SessionEnded(Port& port) = 0;
};

struct PortContext {
  std::string run_dir;
  platform::Clock* clock = nullptr;
  InotifyWatch* inotify = nullptr;
  PortLinks* links = nullptr;
  PortObserver* observer = nullptr;
};

class Port {
 public:
  Port(std::string name, const PortContext& context);
  ~Port();
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  // Makes the pty, the link and the node watch. 0, or -1 (logged).
  int Create();
  // The port's key has gone (or the driver stops): hangs the application up, removes the link
  // and the watch, and closes a session still running (ReqClosePort). The port is finished
  // once its session is idle.
  void Retire();
  bool retired() const { return retired_; }
  bool Finished() const { return retired_ && phase_ == SessionPhase::kIdle; }

  const std::string& name() const { return name_; }
  int watch() const { return wd_; }
  dev_t slave_device() const { return pty_.slave_device(); }
  SessionPhase phase() const { return phase_; }

  // An inotify event on the port's node.
  void OnNodeEvent(uint32_t mask);
  // After events were lost: trust the pty's own view of whether an application has it open.
  void Reconcile();
  // After every batch of events, for every port: bytes held back while events waited go to
  // the session they belong to.
  void AfterEvents();

  // Poll integration: the port's descriptors with the events it waits for, in kPollSlots
  // entries (fd -1 for none), then the answer to a poll of them.
  static constexpr size_t kPollSlots = 4;
  void FillPoll(std::span<pollfd> slots) const;
  void OnPoll(std::span<const pollfd> slots);
  // The next time OnTime() has something to do (0: nothing).
  uint64_t Deadline() const;
  void OnTime(uint64_t now_ms);

  // From the control socket, for an application holding the port open.
  int SetModemLines(ModemOp op, uint32_t mask);
  int SetFormatOverride(uint8_t data_bits, uint8_t parity);
  PortReport Report() const;
  uint8_t modem_status() const { return modem_status_; }
  bool InSession() const { return phase_ != SessionPhase::kIdle; }

 private:
  enum Slot : size_t { kMasterSlot, kControlSlot, kDataReadSlot, kDataWriteSlot };

  bool AppPresent() const { return app_opens_ > 0; }
  void OnAppOpened();
  void OnAppClosed();
  void StartSession();
  void EndSession();
  void HangUpApp(const char* why);
  int ReplacePty();
  void SendClose();
  void SendBatch(const RequestBatch& batch);
  void SendBare(uint8_t code);

  bool KeepOrHold(std::span<const uint8_t> data);
  void ReadMaster();
  void DrainMaster();
  void WriteMaster();
  void ReadControl();
  void OnReply(const channel::Reply& reply);
  void ReadDataRead();
  void WriteDataWrite();
  bool RequestsUnread() const;
  void OnTermiosChanged();
  void CheckDrained();
  void ServiceGone(const char* why);
  void OnStop();
  void ContinueStop();
  void EndStop();
  uint64_t Now() const { return context_.clock->NowMs(); }

  std::string name_;
  PortContext context_;
  VirtualPty pty_;
  int wd_ = -1;
  int app_opens_ = 0;
  bool broken_ = false;  // no pty: retried at the deadline
  bool retired_ = false;

  driver::DriverChannel channel_;
  SessionPhase phase_ = SessionPhase::kIdle;
  uint32_t session_serial_ = 0;
  mutable uint32_t polled_serial_ = 0;
  uint64_t deadline_ = 0;
  uint64_t recheck_at_ = 0;  // data waits behind an unread request until then
  uint32_t recheck_ms_ = kRequestCheckFirstMs;
  // RepStop came while the application had the port: its last line bytes are on their way to
  // it. The driver's own descriptor of the slave tells when the application has read them;
  // nothing wakes the driver then, so it looks again at stop_check_at_ (doubling intervals).
  bool stopping_ = false;
  bool line_read_dry_ = false;  // DataRead had nothing more since RepStop
  bool own_open_unseen_ = false;  // the watch has yet to report the peer's open
  platform::UniqueFd peer_;
  uint64_t stop_check_at_ = 0;
  uint64_t last_master_write_ = 0;
  uint32_t stop_check_ms_ = kRequestCheckFirstMs;
  bool close_sent_ = false;
  bool closed_seen_ = false;
  bool master_drained_ = false;
  bool sent_count_fault_logged_ = false;
  LineState line_;
  FormatOverride override_;
  uint8_t modem_status_ = 0;
  ByteQueue<kPortBufferBytes> to_service_;
  // Application bytes read while an open or close waited to be taken: whose they are is known
  // once it is.
  ByteQueue<kPortBufferBytes> held_;
  ByteQueue<kPortBufferBytes> to_app_;
  uint64_t written_ = 0;  // bytes written on DataWrite this session
  uint64_t taken_ = 0;    // bytes the service reported taken (RepSent)
};

}  // namespace orvi::driver
