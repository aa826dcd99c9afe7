#pragma once
// A scripted, recording stand-in for the network library, for tests of the code that calls it.
//
// Scripting: fill the public "answers" fields before the call under test. Queues answer one call
// each, front first; an empty queue gives the documented default. Receives that come "later"
// are delivered once the injected FakeClock has reached their time (in ms after the fake was
// made); without a clock everything scripted is delivered at once, in order.
//
// Recording: every call appends one line to `calls` ("Name arg arg", non-printable bytes as
// \xNN, addresses as dotted text), and the calls that carry data keep it whole (records given
// to the connect calls, line formats, login names, bytes sent) with the clock's time.
//
// Threads: every call of the library takes the fake's lock, so code under test may call it from
// worker threads. While such threads run, the test scripts and reads through WithLock (or the
// Calls() snapshot); once they are joined, the public fields may be used directly.
//
// Tests that need only a few calls of their own derive from it (the class is not final) and
// override those.

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/connect_record.h"
#include "contracts/norvane.h"
#include "contracts/norvane_types.h"
#include "platform/clock.h"

namespace orvi::testing {

// A line record as a line list returns it.
inline LineRecord MakeLine(std::string_view server, std::string_view general,
                           std::string_view specific, uint8_t state = 0) {
  LineRecord line{};
  CopyToSlot(line.server_name, server);
  CopyToSlot(line.general_line, general);
  CopyToSlot(line.specific_line, specific);
  line.state = state;
  return line;
}

// Printable text of bytes: non-printable ones (the login mark 0x80, CR) as \xNN.
inline std::string Printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

inline std::string DottedAddress(uint32_t network_order) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = network_order;
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

inline uint32_t AddressOf(const char* dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted, &a);
  return a.s_addr;
}

class FakeNorvane : public Norvane {
 public:
  explicit FakeNorvane(platform::FakeClock* clock = nullptr)
      : clock_(clock), base_ms_(clock != nullptr ? clock->NowMs() : 0) {}

  // ---------------------------------------------------------------- answers

  struct Server {
    std::string name;
    std::string type;
  };
  // Every discovery returns these (at most 16 are written). A name or type as long as its slot
  // fills it without a terminator, as a careless library might; longer ones are cut.
  std::vector<Server> ip_servers;
  std::vector<std::string> ipx_servers;

  struct ServerLines {
    std::vector<LineRecord> lines;
    std::string protocol;  // ListIpServerLines' protocol text
    int login_needed = 0;
  };
  // Line lists by server name. An unknown server answers -1 and writes nothing.
  std::map<std::string, ServerLines> server_lines;

  // LoginIpServer / LoginIpxServer results; default 16.
  std::deque<int> login_results;

  // Name lookups by server name; unknown names answer -1.
  std::map<std::string, uint32_t> ip_names;
  struct IpxAddress {
    std::array<uint8_t, kIpxNetworkSize> network{};
    std::array<uint8_t, kIpxNodeSize> node{};
  };
  std::map<std::string, IpxAddress> ipx_names;
  // ResolveAddress, by host-order address.
  std::map<uint32_t, std::string> address_names;

  struct QenOpenAnswer {
    int result = -1;
    uint8_t line_number = 0;
    uint8_t modem_control = 0;
  };
  // OpenQenLine answers; default -1.
  std::deque<QenOpenAnswer> qen_open_answers;
  // OpenStream and OpenDirect results; default -1.
  std::deque<int> stream_open_results;
  std::deque<int> direct_open_results;

  // SendStream / SendQen results; default: every byte accepted. A count larger than the bytes
  // offered takes them all.
  std::deque<int> stream_send_results;
  std::deque<int> qen_send_results;

  // What QenModemControl writes back into the caller's byte; unset: the byte stays as given.
  std::optional<uint8_t> modem_control_reply;

  // ---------------------------------------------------------------- scripted receives

  // Stream bytes that become available `after_ms` after the fake was made. A delivery larger
  // than the receiver's capacity comes in pieces. With no delivery due, a receive gives
  // `idle_stream_result` (0: nothing pending; -1: closed).
  void DeliverStream(uint64_t after_ms, std::string bytes) {
    stream_deliveries_.push_back({after_ms, std::move(bytes), 0, 0});
  }
  int idle_stream_result = 0;
  // A receive result without bytes (0: nothing pending; -1: closed), due `after_ms` after the
  // fake was made, in order with the deliveries.
  void DeliverStreamResult(uint64_t after_ms, int result) {
    stream_deliveries_.push_back({after_ms, {}, result, 0});
  }

  // A QEN receive result due `after_ms` after the fake was made: bytes (result = their count),
  // or an event code with its status word.
  void DeliverQenBytes(uint64_t after_ms, std::string bytes) {
    const int n = static_cast<int>(bytes.size());
    qen_deliveries_.push_back({after_ms, std::move(bytes), n, 0});
  }
  void DeliverQenEvent(uint64_t after_ms, int code, uint16_t status = 0) {
    qen_deliveries_.push_back({after_ms, {}, code, status});
  }

  // ---------------------------------------------------------------- records

  std::vector<std::string> calls;

  struct Opened {
    std::string call;  // "OpenQenLine", "OpenStream", "OpenDirect"
    ConnectRecord record;
    std::string login_name;  // OpenQenLine only
    std::string password;    // OpenQenLine only
  };
  std::vector<Opened> opened;

  struct Sent {
    uint64_t at_ms;  // after the fake was made
    int handle;
    std::string bytes;
  };
  std::vector<Sent> stream_sends;  // the bytes offered by each send
  std::vector<Sent> qen_sends;
  // Every byte the stream sends took, in order: the wire as the server sees it.
  std::string stream_wire;
  // The line formats given to SetQenLineFormat, in order.
  std::vector<QenLineFormat> qen_formats;

  // Receive calls so far (a session's polling shows up here rather than in `calls`).
  int stream_receives = 0;
  int qen_receives = 0;
  uint16_t last_stream_receive_capacity = 0;

  uint64_t ElapsedMs() const { return clock_ != nullptr ? clock_->NowMs() - base_ms_ : 0; }

  // Runs `f(*this)` under the fake's lock and returns what it returns.
  template <typename F>
  auto WithLock(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return f(*this);
  }
  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls;
  }

  // ---------------------------------------------------------------- the library

  int DiscoverIpServers(char names[kMaxServers][kServerNameSize],
                        char types[kMaxServers][kServerTypeSize]) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back("DiscoverIpServers");
    const size_t n = std::min(ip_servers.size(), kMaxServers);
    for (size_t i = 0; i < n; ++i) {
      FillSlot(names[i], ip_servers[i].name);
      FillSlot(types[i], ip_servers[i].type);
    }
    return static_cast<int>(n);
  }

  int DiscoverIpxServers(char names[kMaxServers][kServerNameSize]) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back("DiscoverIpxServers");
    const size_t n = std::min(ipx_servers.size(), kMaxServers);
    for (size_t i = 0; i < n; ++i) FillSlot(names[i], ipx_servers[i]);
    return static_cast<int>(n);
  }

  int ListIpServerLines(uint32_t address, const char* server_name, LineRecord lines[kMaxLines],
                        char protocol_text[kProtocolTextSize], int* login_needed) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back("ListIpServerLines " + DottedAddress(address) + " " + server_name);
    const auto it = server_lines.find(server_name);
    if (it == server_lines.end()) return -1;
    std::memset(protocol_text, 0, kProtocolTextSize);
    std::memcpy(protocol_text, it->second.protocol.data(),
                std::min(it->second.protocol.size(), kProtocolTextSize - 1));
    *login_needed = it->second.login_needed;
    return CopyLines(it->second, lines);
  }

  int ListIpxServerLines(const char* server_name, LineRecord lines[kMaxLines]) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back(std::string("ListIpxServerLines ") + server_name);
    const auto it = server_lines.find(server_name);
    if (it == server_lines.end()) return -1;
    return CopyLines(it->second, lines);
  }

  int LoginIpServer(uint32_t address, const char* server_name, const char* login_name,
                    const char* password) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back("LoginIpServer " + DottedAddress(address) + " " + server_name + " " +
                    Printable(login_name) + " " + Printable(password));
    return Next(login_results, kLoginAccepted);
  }

  int LoginIpxServer(const char* server_name, const char* login_name,
                     const char* password) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back(std::string("LoginIpxServer ") + server_name + " " + Printable(login_name) +
                    " " + Printable(password));
    return Next(login_results, kLoginAccepted);
  }

  int ResolveIpServerName(const char* server_name, uint32_t* address) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back(std::string("ResolveIpServerName ") + server_name);
    const auto it = ip_names.find(server_name);
    if (it == ip_names.end()) return -1;
    *address = it->second;
    return 0;
  }

  int ResolveIpxServerName(const char* server_name, uint8_t network[kIpxNetworkSize],
                           uint8_t node[kIpxNodeSize]) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back(std::string("ResolveIpxServerName ") + server_name);
    const auto it = ipx_names.find(server_name);
    if (it == ipx_names.end()) return -1;
    std::memcpy(network, it->second.network.data(), kIpxNetworkSize);
    std::memcpy(node, it->second.node.data(), kIpxNodeSize);
    return 0;
  }

  int ResolveAddress(uint32_t address_host_order, char name[kServerNameSize]) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back("ResolveAddress " + DottedAddress(htonl(address_host_order)));
    const auto it = address_names.find(address_host_order);
    if (it == address_names.end()) return 0;
    std::memset(name, 0, kServerNameSize);
    std::memcpy(name, it->second.data(), std::min(it->second.size(), kServerNameSize - 1));
    return 1;
  }

  int OpenQenLine(const ConnectRecord* record, const char* login_name, const char* password,
                  uint8_t* line_number, uint8_t* modem_control) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back("OpenQenLine " + RecordTarget(*record) + " " + Printable(login_name));
    opened.push_back({"OpenQenLine", *record, login_name, password});
    const QenOpenAnswer answer = Next(qen_open_answers, QenOpenAnswer{});
    *line_number = answer.line_number;
    *modem_control = answer.modem_control;
    return answer.result;
  }

  int CloseQenLine(int handle, uint8_t line_number) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back("CloseQenLine " + std::to_string(handle) + " " + std::to_string(line_number));
    return 0;
  }

  int SetQenLineFormat(int handle, uint8_t line_number, const QenLineFormat* format) override {
    std::lock_guard<std::mutex> lock(mutex_);
    qen_formats.push_back(*format);
    calls.push_back("SetQenLineFormat " + std::to_string(handle) + " " +
                    std::to_string(line_number) + " " + std::to_string(format->divisor_code) +
                    " " + std::to_string(format->format));
    return 0;
  }

  int SendQen(int handle, uint8_t line_number, const uint8_t* data, uint16_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    (void)line_number;
    qen_sends.push_back({ElapsedMs(), handle, std::string(reinterpret_cast<const char*>(data), length)});
    return std::min(Next(qen_send_results, static_cast<int>(length)), static_cast<int>(length));
  }

  int ReceiveQen(int handle, uint8_t line_number, uint8_t buffer[kQenReceiveCapacity],
                 uint16_t* length, uint16_t* status) override {
    std::lock_guard<std::mutex> lock(mutex_);
    (void)handle;
    (void)line_number;
    ++qen_receives;
    *status = 0;
    const uint16_t capacity = std::min<uint16_t>(*length, kQenReceiveCapacity);
    *length = 0;
    if (qen_deliveries_.empty() || !Due(qen_deliveries_.front())) return 0;
    Delivery& d = qen_deliveries_.front();
    if (d.bytes.empty()) {
      const int code = d.result;
      *status = d.status;
      qen_deliveries_.pop_front();
      return code;
    }
    const int n = TakeBytes(qen_deliveries_, buffer, capacity);
    *length = static_cast<uint16_t>(n);
    return n;
  }

  int QenModemControl(int handle, uint8_t line_number, uint8_t* modem_control,
                      int function) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back("QenModemControl " + std::to_string(handle) + " " +
                    std::to_string(line_number) + " " + std::to_string(*modem_control) + " " +
                    std::to_string(function));
    if (modem_control_reply.has_value()) *modem_control = *modem_control_reply;
    return 0;
  }

  int PurgeQen(int handle, uint8_t line_number, int function) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back("PurgeQen " + std::to_string(handle) + " " + std::to_string(line_number) +
                    " " + std::to_string(function));
    return 0;
  }

  int OpenStream(const ConnectRecord* record) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back("OpenStream " + RecordTarget(*record));
    opened.push_back({"OpenStream", *record, {}, {}});
    return Next(stream_open_results, -1);
  }

  int CloseStream(int handle) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back("CloseStream " + std::to_string(handle));
    return 0;
  }

  int SendStream(int handle, const uint8_t* data, uint16_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    stream_sends.push_back(
        {ElapsedMs(), handle, std::string(reinterpret_cast<const char*>(data), length)});
    const int taken =
        std::min(Next(stream_send_results, static_cast<int>(length)), static_cast<int>(length));
    if (taken > 0) stream_wire.append(reinterpret_cast<const char*>(data), static_cast<size_t>(taken));
    return taken;
  }

  int ReceiveStream(int handle, uint8_t* buffer, uint16_t* length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    (void)handle;
    ++stream_receives;
    const uint16_t capacity = *length;
    last_stream_receive_capacity = capacity;
    *length = 0;
    if (stream_deliveries_.empty() || !Due(stream_deliveries_.front())) return idle_stream_result;
    if (stream_deliveries_.front().bytes.empty()) {
      const int result = stream_deliveries_.front().result;
      stream_deliveries_.pop_front();
      return result;
    }
    const int n = TakeBytes(stream_deliveries_, buffer, capacity);
    *length = static_cast<uint16_t>(n);
    return n;
  }

  int OpenDirect(const ConnectRecord* record) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back("OpenDirect " + RecordTarget(*record));
    opened.push_back({"OpenDirect", *record, {}, {}});
    return Next(direct_open_results, -1);
  }

  int StreamFd(int) override { return -1; }
  int QenFd(int) override { return -1; }

 private:
  struct Delivery {
    uint64_t after_ms;
    std::string bytes;
    int result;
    uint16_t status;
  };

  template <size_t N>
  static void FillSlot(char (&slot)[N], std::string_view text) {
    std::memset(slot, 0, N);
    std::memcpy(slot, text.data(), std::min(text.size(), N));
  }

  template <typename T>
  static T Next(std::deque<T>& queue, T fallback) {
    if (queue.empty()) return fallback;
    T value = queue.front();
    queue.pop_front();
    return value;
  }

  bool Due(const Delivery& d) const { return clock_ == nullptr || ElapsedMs() >= d.after_ms; }

  static int TakeBytes(std::deque<Delivery>& queue, uint8_t* buffer, uint16_t capacity) {
    Delivery& d = queue.front();
    const size_t n = std::min<size_t>(d.bytes.size(), capacity);
    std::memcpy(buffer, d.bytes.data(), n);
    d.bytes.erase(0, n);
    if (d.bytes.empty()) queue.pop_front();
    return static_cast<int>(n);
  }

  static int CopyLines(const ServerLines& answer, LineRecord lines[kMaxLines]) {
    const size_t n = std::min(answer.lines.size(), kMaxLines);
    for (size_t i = 0; i < n; ++i) lines[i] = answer.lines[i];
    return static_cast<int>(n);
  }

  // "server/general/specific" as the record carries them (the long forms where present).
  static std::string RecordTarget(const ConnectRecord& r) {
    return std::string(r.ServerName()) + "/" + std::string(r.EffectiveGeneralLine()) + "/" +
           std::string(r.EffectiveSpecificLine());
  }

  mutable std::mutex mutex_;
  platform::FakeClock* clock_;
  uint64_t base_ms_;
  std::deque<Delivery> stream_deliveries_;
  std::deque<Delivery> qen_deliveries_;
};

}  // namespace orvi::testing
