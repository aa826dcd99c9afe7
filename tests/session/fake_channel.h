#pragma once
// An in-memory SessionChannel: the test plays the driver. Each SendRequest is one chunk on
// ControlWrite; everything the session writes is kept for the test to read.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "Service/session/session_channel.h"

namespace orvi::testing {

class FakeChannel final : public session::SessionChannel {
 public:
  // --- the driver's side ---
  void SendRequest(std::vector<uint8_t> chunk) { control_in.push_back(std::move(chunk)); }
  void SendData(std::string_view bytes) { data_in.append(bytes); }

  std::deque<std::vector<uint8_t>> control_in;
  bool control_closed = false;  // ControlWrite at its end once control_in is empty
  std::string data_in;          // DataWrite, not yet taken by the session
  std::vector<uint8_t> control_out;  // ControlRead
  std::string data_out;              // DataRead
  // DataRead takes at most this many bytes per write; -1 makes every write fail.
  int data_read_room = 1 << 20;
  int data_read_writes = 0;
  // Line bytes the session may hold back (HoldData); none unless a test gives room.
  size_t hold_room = 0;
  std::string held;
  bool closed = false;
  int close_calls = 0;

  // --- SessionChannel ---
  int ReadControl(uint8_t* buf, size_t cap) override {
    if (control_in.empty()) return control_closed ? -1 : 0;
    std::vector<uint8_t> chunk = std::move(control_in.front());
    control_in.pop_front();
    const size_t n = std::min(cap, chunk.size());
    std::memcpy(buf, chunk.data(), n);
    return static_cast<int>(n);
  }
  bool WriteControl(std::span<const uint8_t> bytes) override {
    FlushData();  // replies are written at once, so held line bytes go before them
    control_out.insert(control_out.end(), bytes.begin(), bytes.end());
    return true;
  }
  int PeekData(uint8_t* buf, size_t cap) override {
    const size_t n = std::min(cap, data_in.size());
    std::memcpy(buf, data_in.data(), n);
    return static_cast<int>(n);
  }
  int DiscardData(size_t n) override {
    n = std::min(n, data_in.size());
    data_in.erase(0, n);
    return static_cast<int>(n);
  }
  int WriteData(std::span<const uint8_t> bytes) override {
    FlushData();
    ++data_read_writes;
    if (data_read_room < 0) return -1;
    const size_t n = std::min(bytes.size(), static_cast<size_t>(data_read_room));
    data_out.append(reinterpret_cast<const char*>(bytes.data()), n);
    return static_cast<int>(n);
  }
  bool HoldData(std::span<const uint8_t> bytes) override {
    if (bytes.size() > hold_room - held.size()) return false;
    held.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  }
  int FlushData() override {
    if (held.empty()) return 1;
    ++data_read_writes;
    data_out += held;
    held.clear();
    return 1;
  }
  void FlushDataRead() override {}
  int ControlWaitFd() const override { return -1; }
  int DataWaitFd() const override { return -1; }
  int DataReadWaitFd() const override { return -1; }
  void Close() override {
    closed = true;
    ++close_calls;
  }
};

}  // namespace orvi::testing
