/*
 * Builds a PortSession and its SessionEngine over test doubles, so that each test can drive the
 * session one pass at a time. SetUp creates the product keys and resolves "srv" to the loopback
 * address in the fake network. It then wires the stop event, mapping records, network fake, fake
 * clock and reporter into a SessionEnvironment whose open procedure is the real
 * connect::OpenPortSession. Tests script the fakes (mapping records, queued open results, driver
 * requests) before calling Pass. They then read the outcome through TakeReplies, Wire and the
 * reporter's lists.
 */
#pragma once
// A session over fakes: the driver's pipes in memory, a scripted network library, a fake
// clock, a recording reporter and mapping records held in the test. Port keys live in a fresh
// store under a temporary ORVI_ROOT.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Service/connect/open_port_session.h"
#include "Service/session/port_session.h"
#include "Service/session/session_engine.h"
#include "common/port_keys.h"
#include "common/registry_paths.h"
#include "contracts/driver_channel.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/registry/registry.h"
#include "tests/support/product_keys.h"
#include "tests/support/temp_root.h"
#include "tests/session/fake_channel.h"
#include "tests/support/fake_norvane.h"

namespace orvi::testing {

// Keeps each message box, logged error and journal line in the order received, so tests can
// compare whole lists.
class RecordingReporter final : public session::SessionReporter {
 public:
  struct Message {
    std::string caption;
    std::string text;
  };
  std::vector<Message> messages;
  std::vector<std::string> errors;

  // Copies caption and text into owned strings, because a string_view passed in need not outlive
  // the call.
  void MessageBox(std::string_view caption, std::string_view text) override {
    messages.push_back({std::string(caption), std::string(text)});
  }
  void LogError(std::string_view text) override { errors.emplace_back(text); }

  // Journal lines with their priority in front: "info COM5: ...".
  std::vector<std::string> journal;
  void Journal(const session::JournalLine& line) override {
    // Any priority other than error or warning is written as info, and each prefix ends in a
    // space.
    const char* priority = line.priority == session::JournalPriority::kError     ? "error "
                           : line.priority == session::JournalPriority::kWarning ? "warning "
                                                                                 : "info ";
    journal.push_back(priority + line.text);
  }
};

// Serves mapping records from a map keyed by port name; the transparent std::less<> comparator
// lets find take the string_view directly.
class MapMappingSource final : public session::MappingSource {
 public:
  std::map<std::string, std::vector<uint8_t>, std::less<>> records;
  bool ReadMappingRecord(std::string_view port_name, session::MappingRecordBytes& out) override {
    // The output is reset first, so a failed lookup leaves an empty record instead of stale bytes.
    out = session::MappingRecordBytes{};
    const auto it = records.find(port_name);
    // A missing port fails, and so does a record longer than the fixed bytes array; in both cases
    // nothing is copied and length stays as reset.
    if (it == records.end() || it->second.size() > out.bytes.size()) return false;
    std::copy(it->second.begin(), it->second.end(), out.bytes.begin());
    out.length = it->second.size();
    return true;
  }
};

// A mapping record as the console writes it.
inline std::vector<uint8_t> Mapping(std::initializer_list<std::string_view> elements) {
  return MultiString(elements);
}

inline std::vector<uint8_t> OpenRequest(std::string_view port) {
  // One byte before the port name and one after it, so for "COM5" the chunk EncodeOpenPort fills
  // is 1 + 4 + 1 = 6 bytes.
  std::vector<uint8_t> chunk(1 + port.size() + 1);
  channel::EncodeOpenPort(port, chunk);
  return chunk;
}

inline std::string Bytes(std::initializer_list<int> values) {
  // Builds a string of raw bytes, one char per value, for sequences that may hold zeros or control
  // codes.
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// The driver's view of ControlRead.
inline std::vector<channel::Reply> ParseReplies(const std::vector<uint8_t>& bytes) {
  std::vector<channel::Reply> replies;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const channel::ReplyParse r =
        channel::ParseReply(std::span<const uint8_t>(bytes.data() + pos, bytes.size() - pos));
    // A parse that consumes nothing ends the loop, so a trailing partial reply stops parsing
    // instead of spinning forever.
    if (r.consumed == 0) break;
    replies.push_back(r.reply);
    pos += r.consumed;
  }
  return replies;
}

// Replies as text, one word each ("Connected", "ModemStatus:30", "Sent:128", ...).
inline std::vector<std::string> ReplyWords(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> words;
  for (const channel::Reply& r : ParseReplies(bytes)) {
    char hex[8];
    switch (r.kind) {
      case channel::ReplyKind::kConnected: words.push_back("Connected"); break;
      case channel::ReplyKind::kOpenFailed: words.push_back("OpenFailed"); break;
      case channel::ReplyKind::kClosed: words.push_back("Closed"); break;
      case channel::ReplyKind::kStop: words.push_back("Stop"); break;
      case channel::ReplyKind::kModemStatus:
        // Prints at least two upper-case hex digits, so 0x30 gives "ModemStatus:30"; snprintf
        // keeps the text inside the 8-byte buffer.
        std::snprintf(hex, sizeof hex, "%02X", r.modem_status);
        words.push_back(std::string("ModemStatus:") + hex);
        break;
      case channel::ReplyKind::kSent: words.push_back("Sent:" + std::to_string(r.count)); break;
      // Unknown kinds show as "?", so a list comparison fails visibly instead of silently dropping
      // the reply.
      default: words.push_back("?"); break;
    }
  }
  return words;
}

class SessionTest : public ::testing::Test {
 protected:
  // Handle the fakes return for a successful open; OpenMapped checks session->connection against
  // it.
  static constexpr int kHandle = 7;

  void SetUp() override {
    // An ASSERT in SetUp ends the test before any session is built when the root or the keys
    // cannot be made.
    ASSERT_TRUE(root_dir_.Valid());
    root_ = root_dir_.path();
    std::string failed;
    ASSERT_TRUE(orvi::testing::CreateProductKeys(&failed)) << failed;
    // "srv" is the server that OpenMapped's record names, so its lookup succeeds.
    net.ip_names["srv"] = AddressOf("127.0.0.1");
    session::SessionEnvironment env;
    env.stop = &stop;
    env.mappings = &mappings;
    env.norvane = &net;
    env.clock = &clock;
    env.reporter = &reporter;
    // The real open procedure runs against the fakes, so opens exercise the connect code itself.
    env.open = connect::OpenPortSession;
    session = std::make_unique<session::PortSession>(pipes, env);
    engine = std::make_unique<session::SessionEngine>(*session);
  }

  void TearDown() override {
    // The engine is destroyed first because it was built on a reference to the session.
    engine.reset();
    session.reset();
  }

  void PortKey(const char* port, uint32_t connect_time, uint32_t use_line_defaults = 0) {
    // connect_time and use_line_defaults are stored exactly as given; any store error fails the
    // test.
    ASSERT_EQ(common::CreatePortKey(port, use_line_defaults, connect_time), reg::ERROR_SUCCESS);
  }

  // Runs one pass; true while the session goes on.
  bool Pass() { return engine->RunPass(); }

  // Maps COM5 to line L1 of "srv" with the protocol given and opens it through one pass.
  void OpenMapped(std::string_view protocol, std::string_view port_text = "2001") {
    // Only the protocol and the port text vary; the server and the line name are fixed to "srv"
    // and L1.
    mappings.records["COM5"] = Mapping({"IP", protocol, port_text, "1", "????????", "????????",
                                        "????????", "????????", "1", "srv", "L1", "L1"});
    // A QEN open is answered from qen_open_answers and other protocols from stream_open_results,
    // both yielding kHandle.
    if (protocol == "QEN") {
      net.qen_open_answers.push_back({kHandle, 3, kModemControlRts});
    } else {
      net.stream_open_results.push_back(kHandle);
    }
    pipes.SendRequest(OpenRequest("COM5"));
    // One pass must handle the open request and leave the session connected on kHandle; otherwise
    // the calling test stops here.
    ASSERT_TRUE(Pass());
    ASSERT_EQ(session->connection, kHandle);
  }

  // Everything sent on streams so far, as one byte string: the wire as the server sees it.
  std::string Wire() const {
    std::string all;
    // Appends each send in order, so how the bytes were split across sends is lost.
    for (const FakeNorvane::Sent& s : net.stream_sends) all += s.bytes;
    return all;
  }

  std::vector<std::string> TakeReplies() {
    std::vector<std::string> words = ReplyWords(pipes.control_out);
    // Clearing the driver-side control output makes each call return only the replies since the
    // previous call.
    pipes.control_out.clear();
    return words;
  }

  // Members are built in declaration order: the temp root first, the clock before the network fake
  // that keeps its address, and session and engine last.
  orvi::testing::TempRoot root_dir_{"orvi-session"};
  std::string root_;
  platform::FakeClock clock;
  FakeNorvane net{&clock};
  FakeChannel pipes;
  RecordingReporter reporter;
  MapMappingSource mappings;
  platform::Event stop;
  std::unique_ptr<session::PortSession> session;
  std::unique_ptr<session::SessionEngine> engine;
};

}  // namespace orvi::testing
