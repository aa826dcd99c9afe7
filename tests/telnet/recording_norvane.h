#pragma once
// A network library stand-in for the line-control tests: stream receives come from a script,
// stream sends are recorded byte for byte (and may be told to take only part), and the QEN
// line-control calls are recorded as text. Every other call fails.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "tests/telnet/norvane_stub.h"

namespace orvi::telnet::test {

class RecordingNorvane final : public NorvaneStub {
 public:
  struct Receipt {
    int result;                  // what ReceiveStream returns
    std::vector<uint8_t> bytes;  // delivered when result > 0
  };

  // --- script ---
  std::deque<Receipt> receipts;      // empty: "nothing pending" (0)
  std::deque<int> send_acceptance;   // bytes each send takes (-1 fails); empty: all
  uint8_t modem_control_reply = 0;   // what QenModemControl gives back; 0xFF: unchanged

  // --- record ---
  std::vector<uint8_t> wire;          // every byte a stream send took, in order
  std::vector<size_t> send_lengths;   // the length offered by each send
  std::vector<std::string> calls;     // QEN calls as text
  int receive_calls = 0;
  uint16_t last_receive_capacity = 0;

  int ReceiveStream(int, uint8_t* buffer, uint16_t* length) override {
    ++receive_calls;
    last_receive_capacity = *length;
    if (receipts.empty()) {
      *length = 0;
      return 0;
    }
    Receipt r = std::move(receipts.front());
    receipts.pop_front();
    if (r.result <= 0) {
      *length = 0;
      return r.result;
    }
    const size_t n = std::min<size_t>(r.bytes.size(), *length);
    std::copy_n(r.bytes.begin(), n, buffer);
    if (n < r.bytes.size()) {  // the rest comes with the next receive
      receipts.push_front({static_cast<int>(r.bytes.size() - n),
                           std::vector<uint8_t>(r.bytes.begin() + n, r.bytes.end())});
    }
    *length = static_cast<uint16_t>(n);
    return static_cast<int>(n);
  }

  int SendStream(int, const uint8_t* data, uint16_t length) override {
    send_lengths.push_back(length);
    int take = length;
    if (!send_acceptance.empty()) {
      take = send_acceptance.front();
      send_acceptance.pop_front();
      if (take < 0) return -1;
      take = std::min<int>(take, length);
    }
    wire.insert(wire.end(), data, data + take);
    return take;
  }

  int SetQenLineFormat(int handle, uint8_t line, const QenLineFormat* f) override {
    calls.push_back(Text("SetQenLineFormat %d %u divisor=%u format=0x%02X extra=%02X%02X%02X",
                         handle, line, f->divisor_code, f->format, f->extra[0], f->extra[1],
                         f->extra[2]));
    return 0;
  }
  int QenModemControl(int handle, uint8_t line, uint8_t* mc, int function) override {
    calls.push_back(Text("QenModemControl %d %u in=0x%02X function=%d", handle, line, *mc,
                         function));
    if (modem_control_reply != 0xFF) *mc = modem_control_reply;
    return 0;
  }
  int PurgeQen(int handle, uint8_t line, int function) override {
    calls.push_back(Text("PurgeQen %d %u function=%d", handle, line, function));
    return 0;
  }
  int CloseQenLine(int handle, uint8_t line) override {
    calls.push_back(Text("CloseQenLine %d %u", handle, line));
    return 0;
  }

 private:
  template <typename... Args>
  static std::string Text(const char* format, Args... args) {
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    return text;
  }
};

}  // namespace orvi::telnet::test
