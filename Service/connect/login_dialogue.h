#pragma once
// The plain-text login dialogue that answers a Telnet or Raw line's login prompts from the
// port's mapping and judges the server's reply.
//
// Thread: the session's own. It blocks the session for at most about 3 s plus one window; time
// is read from, and idle waits slept on, the injected clock.

#include <cstddef>
#include <cstdint>

#include "contracts/connect_record.h"
#include "contracts/norvane.h"
#include "platform/clock.h"

namespace orvi::connect {

inline constexpr uint64_t kLoginOverallDeadlineMs = 3000;
inline constexpr uint64_t kLoginWindowMs = 1000;
inline constexpr uint64_t kPasswordWindowMs = 500;
inline constexpr uint64_t kResultWindowMs = 1500;
inline constexpr size_t kDialogueReceiveSize = 1024;

// One receive step of the dialogue: whatever the connection delivers now, cleaned of protocol
// bytes, into `buffer`. Returns the number of bytes delivered (at most `capacity`); failures
// and "nothing yet" are both 0. Must not block for long: the dialogue's windows bound the wait.
class DialogueReceiver {
 public:
  virtual ~DialogueReceiver() = default;
  virtual size_t ReceiveStep(uint8_t* buffer, size_t capacity) = 0;
};

// The receive step of a session without Telnet: one stream receive.
class StreamDialogueReceiver final : public DialogueReceiver {
 public:
  StreamDialogueReceiver(Norvane& norvane, int connection)
      : norvane_(norvane), connection_(connection) {}
  size_t ReceiveStep(uint8_t* buffer, size_t capacity) override;

 private:
  Norvane& norvane_;
  int connection_;
};

// 1 logged in, 0 failed. Sessions whose protocol name is "Telnet" receive through `telnet`
// (the session's Telnet receive processing, which also answers option negotiation); all
// others through one stream receive per step. Sends go out with one stream send each. The
// connection is never closed here.
int RunLoginDialogue(const ConnectRecord& record, int connection, Norvane& norvane,
                     platform::Clock& clock, DialogueReceiver& telnet);

}  // namespace orvi::connect
