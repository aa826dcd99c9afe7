#include "Service/connect/login_dialogue.h"

#include <string_view>

#include "common/unset_marker.h"

namespace orvi::connect {
namespace {

constexpr std::string_view kSuccessText = "success";
constexpr std::string_view kFailureTexts[] = {"nvalid", "incorrect", "No username"};
constexpr uint8_t kCarriageReturn = 13;
constexpr size_t kMaxSentChars = 16;
constexpr uint32_t kIdleSleepMs = 1;

enum class Reply { kUndecided, kSucceeded, kFailed };

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// "unsuccessful" holds "success" but reports a failure; only a "success" that is not the tail
// of "un..." counts for the login.
bool IsNegated(std::string_view text, size_t at) {
  if (at < 2) return false;
  const char u = text[at - 2];
  const char n = text[at - 1];
  return (u == 'u' || u == 'U') && (n == 'n' || n == 'N');
}

Reply JudgeReply(std::string_view text) {
  bool refused = false;
  for (size_t at = text.find(kSuccessText); at != std::string_view::npos;
       at = text.find(kSuccessText, at + 1)) {
    if (!IsNegated(text, at)) return Reply::kSucceeded;
    refused = true;
  }
  for (std::string_view failure : kFailureTexts) {
    if (Contains(text, failure)) refused = true;
  }
  return refused ? Reply::kFailed : Reply::kUndecided;
}

class Dialogue {
 public:
  Dialogue(int connection, Norvane& norvane, platform::Clock& clock, DialogueReceiver& receiver)
      : connection_(connection), norvane_(norvane), clock_(clock), receiver_(receiver) {}

  // Receives until a step's text contains `prompt` (then sends `answer` and returns true) or
  // the window closes (false).
  bool AnswerPrompt(std::string_view prompt, std::string_view answer, uint64_t window_ms) {
    const uint64_t start = clock_.NowMs();
    while (clock_.NowMs() - start < window_ms) {
      const std::string_view text = Step();
      if (!text.empty() && Contains(text, prompt)) {
        Send(answer);
        return true;
      }
    }
    return false;
  }

  Reply AwaitResult(uint64_t window_ms) {
    const uint64_t start = clock_.NowMs();
    while (clock_.NowMs() - start < window_ms) {
      const Reply reply = JudgeReply(Step());
      if (reply != Reply::kUndecided) return reply;
    }
    return Reply::kUndecided;
  }

 private:
  // One receive step; an empty result means nothing came, and the clock moves on a little so
  // the windows close without spinning. The whole text delivered is searched, zero bytes
  // included, so a Telnet server's CR NUL cannot hide a prompt that follows it.
  std::string_view Step() {
    // One byte stays free so the text of a step is at most 1023 bytes.
    const size_t n = receiver_.ReceiveStep(buffer_, sizeof buffer_ - 1);
    if (n == 0 || n >= sizeof buffer_) {
      clock_.SleepMs(kIdleSleepMs);
      return {};
    }
    return std::string_view(reinterpret_cast<const char*>(buffer_), n);
  }

  // The string (unset: empty, longer: cut to 16) and a CR, in one send.
  void Send(std::string_view text) {
    if (common::IsUnset(text)) text = {};
    if (text.size() > kMaxSentChars) text = text.substr(0, kMaxSentChars);
    uint8_t out[kMaxSentChars + 1];
    for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<uint8_t>(text[i]);
    out[text.size()] = kCarriageReturn;
    norvane_.SendStream(connection_, out, static_cast<uint16_t>(text.size() + 1));
  }

  int connection_;
  Norvane& norvane_;
  platform::Clock& clock_;
  DialogueReceiver& receiver_;
  uint8_t buffer_[kDialogueReceiveSize] = {};
};

}  // namespace

size_t StreamDialogueReceiver::ReceiveStep(uint8_t* buffer, size_t capacity) {
  uint16_t length = static_cast<uint16_t>(capacity < UINT16_MAX ? capacity : UINT16_MAX);
  const int result = norvane_.ReceiveStream(connection_, buffer, &length);
  if (result <= 0) return 0;
  // Trust neither the result nor the length beyond what was asked for.
  size_t delivered = static_cast<size_t>(result);
  if (delivered > length) delivered = length;
  return delivered < capacity ? delivered : capacity;
}

int RunLoginDialogue(const ConnectRecord& record, int connection, Norvane& norvane,
                     platform::Clock& clock, DialogueReceiver& telnet) {
  const std::string_view login_name = record.LoginName();
  const std::string_view password = record.Password();
  const std::string_view login_prompt = record.LoginPrompt();
  const std::string_view password_prompt = record.PasswordPrompt();
  const bool login_prompt_set = !common::IsUnset(login_prompt);
  const bool password_prompt_set = !common::IsUnset(password_prompt);
  if (common::IsUnset(login_name) && common::IsUnset(password) && !login_prompt_set &&
      !password_prompt_set) {
    return 1;
  }

  StreamDialogueReceiver stream(norvane, connection);
  DialogueReceiver& receiver =
      record.ProtocolName() == "Telnet" ? telnet : static_cast<DialogueReceiver&>(stream);
  Dialogue dialogue(connection, norvane, clock, receiver);

  const uint64_t deadline = clock.NowMs() + kLoginOverallDeadlineMs;
  bool login_sent = false;
  bool password_sent = false;
  while (clock.NowMs() < deadline) {
    if (login_prompt_set && !login_sent) {
      login_sent = dialogue.AnswerPrompt(login_prompt, login_name, kLoginWindowMs);
      if (!login_sent) return 0;
    }
    if (!password_prompt_set) return 1;
    if (!password_sent) {
      password_sent = dialogue.AnswerPrompt(password_prompt, password, kPasswordWindowMs);
      if (!password_sent) return 0;
    }
    if (login_sent) {
      return dialogue.AwaitResult(kResultWindowMs) == Reply::kFailed ? 0 : 1;
    }
    // Without a login prompt the login name is never sent, so no pass can decide before the
    // deadline; wait for it without spinning.
    clock.SleepMs(1);
  }
  return 0;
}

}  // namespace orvi::connect
