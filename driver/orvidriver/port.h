#pragma once
// One virtual serial port: its pty, its link, and the driver's side of the service's pipes.
// Every session decision is the PortMachine's; a Port keeps the descriptors, reads and writes
// them when poll says they are ready, and tells the machine what happened.
//
// Used by the driver's thread only.

#include <poll.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "driver/channel/driver_channel_client.h"
#include "driver/orvidriver/control_protocol.h"
#include "driver/orvidriver/inotify_watch.h"
#include "driver/orvidriver/port_links.h"
#include "driver/orvidriver/port_machine.h"
#include "driver/orvidriver/virtual_pty.h"
#include "platform/clock.h"

namespace orvi::driver {

// After a pty could not be made, the next try.
inline constexpr uint32_t kRetryMs = 1000;

class Port;

// What a port tells the daemon about.
class PortObserver {
 public:
  virtual ~PortObserver() = default;
  virtual void ModemStatusChanged(Port& port, uint8_t old_status, uint8_t new_status) = 0;
  // The session ended or the application was hung up: waiters on modem lines give up.
  virtual void SessionEnded(Port& port) = 0;
  // An application's open is connected (or failed): waiting opens are answered.
  virtual void OpenSettled(Port& port) = 0;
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
  // and the watch, and closes a session still running. Finished once its session is idle.
  void Retire();
  bool retired() const { return machine_.retired(); }
  bool Finished() const { return machine_.Finished(); }

  const std::string& name() const { return name_; }
  // Whether an inotify watch descriptor is one of this port's.
  bool Watches(int wd) const { return wd >= 0 && (wd == wd_ || wd == gone_wd_); }
  dev_t slave_device() const { return pty_.slave_device(); }
  SessionPhase phase() const { return machine_.phase(); }

  // An inotify event on one of the port's nodes; taken in AfterEvents().
  void OnNodeEvent(int wd, uint32_t mask);
  // After events were lost: trust the pty's own view of whether an application has it open.
  void Reconcile();
  // After every batch of events, for every port.
  void AfterEvents();

  // Poll integration: the port's descriptors with the events it waits for, in kPollSlots
  // entries (fd -1 for none), then the answer to a poll of them.
  static constexpr size_t kPollSlots = 5;
  void FillPoll(std::span<pollfd> slots) const;
  void OnPoll(std::span<const pollfd> slots);
  // The next time OnTime() has something to do (0: nothing).
  uint64_t Deadline() const;
  void OnTime(uint64_t now_ms);

  // From the control socket, for an application holding the port open.
  int SetModemLines(ModemOp op, uint32_t mask);
  int SetFormatOverride(uint8_t data_bits, uint8_t parity);
  int SetExclusive(bool on);
  bool exclusive() const { return machine_.exclusive(); }
  OpenOutcome OpenState() const { return machine_.OpenState(); }
  PortReport Report() const;
  uint8_t modem_status() const { return machine_.modem_status(); }
  bool InSession() const { return machine_.InSession(); }
  bool AppPresent() const { return machine_.app_present(); }

 private:
  enum Slot : size_t { kMasterSlot, kGoneSlot, kControlSlot, kDataReadSlot, kDataWriteSlot };

  int ReplacePty(bool keep_old_for_gone);
  void HangUp();
  void DropGonePty();
  // Takes the machine's actions and moves the bytes it has for the pipes and the pty, until
  // it has nothing more.
  void Pump();
  void StartChannel();
  void ReadMaster();
  int ReadTail();
  bool PtyEmpty();
  int BytesInPty() const;
  void ReadGone();
  void WriteMaster();
  void ReadControl();
  void ReadDataRead();
  void WriteDataWrite();
  void CheckAppRead();
  void OnTermiosChanged();
  uint64_t Now() const { return context_.clock->NowMs(); }

  std::string name_;
  PortContext context_;
  PortMachine machine_;
  VirtualPty pty_;
  int wd_ = -1;
  int app_opens_ = 0;
  bool broken_ = false;  // no pty: retried at retry_at_
  uint64_t retry_at_ = 0;
  // First opens, writes and last closes of this batch of events, in order.
  enum class NodeEvent : uint8_t { kOpened, kWrote, kClosed };
  std::vector<NodeEvent> transitions_;
  // The application has written since the pty was last read empty: at its close, bytes of
  // its may still be in the pty.
  bool app_wrote_unread_ = false;
  // Bytes were read while events waited unread: the machine holds them until they are taken.
  bool bytes_held_ = false;
  // The pty of an application that closed with bytes the service had not taken yet.
  VirtualPty gone_;
  int gone_wd_ = -1;

  driver::DriverChannel channel_;
  // The pty took less than offered (or nothing): no write until poll says it has room.
  bool master_full_ = false;
  // The pty was read empty since the last FillPoll: the poll's word on it is stale.
  mutable bool master_read_empty_ = false;
  // DataWrite took less than offered (or nothing): no send until poll says it has room.
  bool data_write_full_ = false;
  // Requests were written that the service may not have read yet (SIOCOUTQ tells).
  bool requests_unread_ = false;
  uint32_t session_serial_ = 0;
  mutable uint32_t polled_serial_ = 0;
  // After RepStop: a descriptor of the slave of the driver's own, to see whether the
  // application has read the line's last bytes. Its open is seen by the watch.
  platform::UniqueFd peer_;
  bool own_open_unseen_ = false;
};

}  // namespace orvi::driver
