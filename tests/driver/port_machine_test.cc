// The port's session logic on virtual time: each row is a script of what the application,
// the pty and the service did, and the record of what the machine asked for in answer.
//
// Script steps (one string each):
//   open [STALE]        the application's open (STALE: bytes in the pty the port measured)
//   close [TAIL]        its last close (TAIL: its bytes still in the pty; -1 unknown)
//   released            the pty reads end-of-file
//   close-own           the last close, its rest left in its own pty (handed over)
//   gone-app TEXT, gone-released   bytes from that pty, and its end
//   gone-opened         someone opened that pty by its old name
//   app TEXT            bytes read from the pty;  app? TEXT  the same with events pending
//   taken               the pending events were taken
//   flush in|out        the application's tcflush
//   baud N              a termios change to N bit/s, 8N1
//   dtr on|off, rts on|off   the preload library's modem-line calls
//   nosvc               the next start finds no service
//   connected | failed | closed | stop | status HEX | sent N   replies of the service
//   line TEXT           line bytes on DataRead;  dry   DataRead had nothing more
//   unread | allread    what the application has still to read (after RepStop)
//   gone                the pipes failed
//   +MS                 time passes
//   hold, read          the service stops (starts again) reading data: data stays queued
//   retire              the port was removed
// Record lines: "start", "req ..." (requests by name), "data TEXT" (to DataWrite), "pty TEXT"
// (to the application), "hang-up", "discard-input", "peer", "end", "open ok", "open failed",
// "modem OLD>NEW", "log TEXT" (the port's name left off), "close-channel".

#include "driver/orvidriver/port_machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "contracts/driver_channel.h"

namespace orvi::driver {
namespace {

namespace ch = orvi::channel;

// RequestNames turns a request batch into readable names joined by ", ". An open is its code
// followed by a NUL-terminated port name. A rate is its code followed by four little-endian bytes.
// A format is its code followed by three bytes. Every other request is one byte. A rate or format
// with too few bytes left falls through to the switch and is named "byte" plus its code.
std::string RequestNames(std::span<const uint8_t> b) {
  std::string out;
  // Puts a separator before every name except the first, so a single request reads "close" with no
  // comma.
  auto add = [&](const std::string& s) { out += (out.empty() ? "" : ", ") + s; };
  for (size_t i = 0; i < b.size();) {
    const uint8_t c = b[i];
    if (c == ch::kReqOpenPort) {
      // Scans forward to the name's terminator. If the batch has no NUL, end stops at size() and i
      // becomes size()+1, which ends the loop.
      size_t end = i + 1;
      while (end < b.size() && b[end] != 0) ++end;
      // The name runs from just after the code up to, but not including, the NUL.
      add("open " + std::string(b.begin() + static_cast<long>(i) + 1, b.begin() + static_cast<long>(end)));
      i = end + 1;
    } else if (c == ch::kReqSetBaudRate && i + 4 < b.size()) {
      // Assembles the rate from low byte to high. For 9600, the bytes 0x80 0x25 0x00 0x00 give
      // 0x80 | 0x25<<8 = 128 + 9472. The top byte is cast to uint32_t first, because a promoted
      // int shifted left by 24 could reach the sign bit.
      const uint32_t rate = b[i + 1] | b[i + 2] << 8 | b[i + 3] << 16 | static_cast<uint32_t>(b[i + 4]) << 24;
      add("rate " + std::to_string(rate));
      i += 5;
    } else if (c == ch::kReqSetLineFormat && i + 3 < b.size()) {
      add("format " + std::to_string(b[i + 1]) + "," + std::to_string(b[i + 2]) + "," +
          std::to_string(b[i + 3]));
      i += 4;
    } else {
      // The A and B codes are named DTR on and off; the C and D codes are named RTS on and off.
      // These are the names the expected records below are written in.
      switch (c) {
        case ch::kReqModemControlA: add("DTR on"); break;
        case ch::kReqModemControlB: add("DTR off"); break;
        case ch::kReqModemControlC: add("RTS on"); break;
        case ch::kReqModemControlD: add("RTS off"); break;
        case ch::kReqPurgeTransmit: add("purge transmit"); break;
        case ch::kReqPurgeReceive: add("purge receive"); break;
        case ch::kReqClosePort: add("close"); break;
        default: add("byte " + std::to_string(c)); break;
      }
      ++i;
    }
  }
  return out;
}

// Harness drives one machine named COM5 on a virtual clock in milliseconds, starting at 1000. It
// writes everything the machine asks for into record. service_reads false stands for the service
// holding data back ("hold"). no_service makes only the next start fail.
class Harness {
 public:
  PortMachine m{"COM5"};
  std::vector<std::string> record;
  uint64_t now = 1000;
  bool service_reads = true;
  bool no_service = false;

  // Each step is followed by a Drain. "gone-pty dropped" is noticed by comparing gone_pty() before
  // and after, so it lands after whatever that step's Drain recorded.
  void Run(const std::vector<std::string>& steps) {
    for (const auto& step : steps) {
      const bool had_gone_pty = m.gone_pty();
      Step(step);
      Drain();
      if (had_gone_pty && !m.gone_pty()) record.push_back("gone-pty dropped");
    }
  }

 private:
  // Text is a view over the string's bytes, not a copy. It must be used while that string is
  // alive; every caller passes it straight into one machine call.
  static std::span<const uint8_t> Text(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
  }
  // status and count default to 0, so only "status" and "sent" fill them.
  void Reply(ch::ReplyKind kind, uint8_t status = 0, uint32_t count = 0) {
    ch::Reply r;
    r.kind = kind;
    r.modem_status = status;
    r.count = count;
    m.ReplyReceived(r, now);
  }

  // The first word is the verb; the rest of the line, with one leading space removed, is arg. n is
  // atoi of arg, or -1 when arg is empty. So a bare "open" passes -1 and "open 2" passes 2. A bare
  // "close" is special-cased to a tail of 0.
  void Step(const std::string& step) {
    std::istringstream in(step);
    std::string verb, arg;
    in >> verb;
    std::getline(in, arg);
    if (!arg.empty() && arg[0] == ' ') arg.erase(0, 1);
    const int n = arg.empty() ? -1 : std::atoi(arg.c_str());
    if (verb == "open") m.AppOpened(now, n);
    else if (verb == "close") m.AppClosed(now, arg.empty() ? 0 : n);
    else if (verb == "released") m.AppReleased(now);
    else if (verb == "close-own") m.AppClosed(now, PortMachine::kTailInOwnPty);
    else if (verb == "gone-app") {
      // Feeds only as many bytes of the old pty as the machine asks for. The rest is recorded as
      // "not read", the same as for "app".
      const std::string got = arg.substr(0, m.GoneBytesWanted());
      if (got.size() < arg.size()) record.push_back("not read " + arg.substr(got.size()));
      m.GoneBytes(Text(got), now);
    } else if (verb == "gone-released") m.GoneReleased(now);
    else if (verb == "gone-opened") m.GoneOpened(now);
    else if (verb == "app" || verb == "app?") {
      // The port reads no more than the machine wants.
      const size_t want = m.AppBytesWanted();
      // Clips to AppBytesWanted. For example, "app cdEF" with a want of 2 passes "cd" and records
      // "not read EF". A want of 0 reads nothing, as when a session is not yet ready for the
      // bytes.
      const std::string got = arg.substr(0, want);
      if (got.size() < arg.size()) record.push_back("not read " + arg.substr(got.size()));
      // The second argument is true only for "app?", which tells the machine that events were
      // pending with these bytes.
      m.AppBytes(Text(got), verb == "app?");
    } else if (verb == "taken") m.EventsTaken();
    else if (verb == "flush") m.Flushed(arg == "in", arg == "out");
    else if (verb == "baud") m.SettingsChanged(SerialSettings{static_cast<uint32_t>(n), {8, 0, 0}});
    else if (verb == "dtr") m.SetModemLines(arg == "on" ? ModemOp::kBis : ModemOp::kBic, 0x002);
    else if (verb == "rts") m.SetModemLines(arg == "on" ? ModemOp::kBis : ModemOp::kBic, 0x004);
    else if (verb == "nosvc") no_service = true;
    else if (verb == "connected") Reply(ch::ReplyKind::kConnected);
    else if (verb == "failed") Reply(ch::ReplyKind::kOpenFailed);
    else if (verb == "closed") Reply(ch::ReplyKind::kClosed);
    else if (verb == "stop") Reply(ch::ReplyKind::kStop);
    else if (verb == "status") Reply(ch::ReplyKind::kModemStatus, static_cast<uint8_t>(std::stoi(arg, nullptr, 16)));
    else if (verb == "sent") Reply(ch::ReplyKind::kSent, 0, static_cast<uint32_t>(n));
    else if (verb == "line") {
      // Line bytes beyond LineRoom() are cut off without any record, unlike pty bytes.
      m.LineBytes(Text(arg.substr(0, m.LineRoom())));
    } else if (verb == "dry") m.LineDry();
    else if (verb == "unread" || verb == "allread") {
      // A read check is answered only when the machine asks for one. Otherwise the row records "no
      // read check", as in the row where RepStop came but DataRead was not yet dry.
      if (m.WantsReadCheck()) m.AppReadCheck(now, verb == "allread");
      else record.push_back("no read check");
    } else if (verb == "gone") m.ServiceGone(now, "the service closed the port");
    else if (verb[0] == '+') {
      // The text after '+' is milliseconds added to now before Tick. For example, "+29999" then
      // "+1" reaches exactly 30000 ms past the earlier time.
      now += static_cast<uint64_t>(std::atoll(verb.c_str() + 1));
      m.Tick(now);
    } else if (verb == "hold") service_reads = false;
    else if (verb == "read") service_reads = true;
    else if (verb == "retire") m.Retire(now);
    else ADD_FAILURE() << "unknown step " << step;
  }

  // Runs up to four rounds because answering one action, such as a start with SessionStarted, can
  // produce further actions in the same step. Within a round the fixed order of checks below sets
  // the order of record lines.
  void Drain() {
    for (int round = 0; round < 4; ++round) {
      PortActions a = m.TakeActions();
      // A start is answered at once. no_service is cleared when it is used, so only one start
      // fails.
      if (a.start_channel) {
        record.push_back("start");
        if (no_service) {
          no_service = false;
          m.SessionNotStarted("not running");
        } else {
          m.SessionStarted(now, SerialSettings{9600, {8, 0, 0}}, 9000);
        }
      }
      // Drops everything up to and including the first ": ", which removes the port's name from
      // each log line.
      for (const auto& line : a.log) record.push_back("log " + line.substr(line.find(": ") + 2));
      if (a.discard_app_input) record.push_back("discard-input");
      if (a.hang_up) record.push_back("hang-up");
      if (a.open_peer) record.push_back("peer");
      if (a.open == OpenOutcome::kConnected) record.push_back("open ok");
      if (a.open == OpenOutcome::kFailed) record.push_back("open failed");
      if (a.modem_changed) {
        char text[32];
        // Prints old and new status as two hex digits. For example, "status B0" followed by
        // "status 20" records "modem 20>B0" and then "modem B0>20". A repeated status produces no
        // line.
        std::snprintf(text, sizeof text, "modem %02X>%02X", a.old_status, a.new_status);
        record.push_back(text);
      }
      if (a.close_channel) record.push_back("close-channel");
      if (a.session_ended) record.push_back("end");
      // The pending requests are recorded as one line, and RequestsSent is then called to tell the
      // machine they went out.
      if (!m.Requests().empty()) {
        record.push_back("req " + RequestNames(m.Requests()));
        m.RequestsSent();
      }
      // Data goes to the service only while it reads; after "hold" it stays with the machine until
      // "read". Each time, the whole offered chunk is reported as taken.
      if (service_reads && m.WantsServiceWrite()) {
        const auto d = m.ToService();
        record.push_back("data " + std::string(d.begin(), d.end()));
        m.ServiceTook(d.size());
      }
      // Bytes for the application are taken whole each round.
      if (!m.ToApp().empty()) {
        const auto d = m.ToApp();
        record.push_back("pty " + std::string(d.begin(), d.end()));
        m.AppTook(d.size());
      }
    }
  }
};

struct Row {
  const char* name;
  std::vector<std::string> steps;
  std::vector<std::string> expected;
};

// kOpen is the three record lines each session start begins with. They are the start, the log
// line, and the open request at the 9600 8N1 that Drain passes to SessionStarted, with DTR and RTS
// raised.
const std::vector<std::string> kOpen = {"start", "log opened by an application",
                                        "req open COM5, rate 9600, format 8,0,0, DTR on, RTS on"};

// Takes a by value, so Join builds a new list and leaves kOpen untouched.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Indents the actual record line by line so a failing row shows what happened.
std::string PrintRecord(const std::vector<std::string>& r) {
  std::string s;
  for (const auto& l : r) s += "  " + l + "\n";
  return s;
}

// Each row gets a fresh Harness, so no state carries over between rows. EXPECT_EQ lets every row
// run even after one fails.
void RunRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    Harness h;
    h.Run(row.steps);
    EXPECT_EQ(h.record, row.expected) << row.name << "\n" << PrintRecord(h.record);
  }
}

// In the first row, ReqClosePort appears only after "sent 5" confirms the five bytes of HELLO. In
// the third row, the second "baud 19200" sends nothing because the rate did not change.
TEST(PortMachine, OpensRelaysAndCloses) {
  RunRows({
      {"bytes both ways, the last close waits for RepSent",
       {"open", "connected", "app HELLO", "line hi", "close 0", "+100", "sent 5", "closed", "gone"},
       Join(kOpen, {"open ok", "data HELLO", "pty hi", "log closed by its application",
                    "discard-input", "req close", "close-channel", "end"})},
      {"bytes written before the connect go out once the open is on its way",
       {"open", "app early", "connected"}, Join(kOpen, {"data early", "open ok"})},
      {"termios changes and flushes become requests",
       {"open", "connected", "baud 19200", "flush in", "flush out", "baud 19200"},
       Join(kOpen, {"open ok", "req rate 19200", "req purge receive", "req purge transmit"})},
      {"a rate of 0 drops DTR and RTS, a rate raises them again",
       {"open", "connected", "baud 0", "baud 4800"},
       Join(kOpen, {"open ok", "req DTR off, RTS off", "req rate 4800, DTR on, RTS on"})},
      {"modem status changes are passed on",
       {"open", "connected", "status B0", "status B0", "status 20"},
       Join(kOpen, {"open ok", "modem 20>B0", "modem B0>20"})},
  });
}

// In the timeout row, "+8999" then "+1" makes 9000 ms after the open, which hangs up. After the
// close request, "+4999" then "+1" makes 5000 ms, which gives up on the close.
TEST(PortMachine, HangsUpWhenThePortCannotBeServed) {
  RunRows({
      {"no service",
       {"nosvc", "open"},
       {"start", "log opened by an application",
        "log hanging up the application: cannot reach the service (not running)", "hang-up", "open failed", "close-channel", "end"}},
      {"the open fails",
       {"open", "failed", "closed", "gone"},
       Join(kOpen, {"log hanging up the application: the service could not open the port",
                    "hang-up", "open failed", "end", "close-channel", "end"})},
      {"the open is not answered within the port's limit, nor the close",
       {"open", "+8999", "+1", "+4999", "+1"},
       Join(kOpen, {"log hanging up the application: the service did not answer the open in time",
                    "hang-up", "open failed",
                    "end", "req close", "log the service did not answer the close in time",
                    "close-channel", "end"})},
      {"the service goes away while connected",
       {"open", "connected", "hold", "app abc", "gone"},
       Join(kOpen, {"open ok", "log hanging up the application: the service closed the port",
                    "log 3 bytes of the application dropped: the service closed the port",
                    "hang-up", "open failed", "close-channel", "end"})},
      {"the service ends the session while connected",
       {"open", "connected", "closed", "line ~", "gone"},
       Join(kOpen, {"open ok", "log hanging up the application: the service closed the port",
                    "hang-up", "open failed", "end", "close-channel", "end"})},
  });
}

// After RepStop the line's last bytes reach the application before the hang-up; the pty
// itself is asked whether the application has read them (no settling time).
TEST(PortMachine, RepStopDeliversTheLineLastBytesFirst) {
  // Before "dry", AppReadCheck is never called. "unread" answers keep the hang-up waiting, and the
  // first "allread" lets it happen. In the row where the application never reads, 29999 + 1 =
  // 30000 ms after "dry" ends the wait.
  RunRows({
      {"hang-up once the application has read everything",
       {"open", "connected", "line ab", "stop", "line cd", "dry", "unread", "+1", "unread", "+2",
        "allread", "closed", "gone"},
       Join(kOpen, {"open ok", "pty ab", "peer", "pty cd",
                    "log hanging up the application: the service stopped the port", "hang-up",
                    "open failed", "end", "req close", "close-channel", "end"})},
      {"no check before DataRead is dry",
       {"open", "connected", "stop", "allread", "dry", "allread"},
       Join(kOpen, {"open ok", "peer", "no read check",
                    "log hanging up the application: the service stopped the port", "hang-up",
                    "open failed", "end", "req close"})},
      {"an application that closes instead lets the session end",
       {"open", "connected", "line abc", "stop", "close 0"},
       Join(kOpen, {"open ok", "pty abc", "peer", "log closed by its application",
                    "discard-input", "hang-up", "end", "req close"})},
      {"an application that never reads is hung up after the delivery time",
       {"open", "connected", "stop", "dry", "unread", "+29999", "+1"},
       Join(kOpen, {"open ok", "peer", "log the application did not read the line's last 0 bytes",
                    "log hanging up the application: the service stopped the port", "hang-up",
                    "open failed", "end", "req close"})},
      {"unconfirmed bytes are dropped and told at once",
       {"open", "connected", "app xyz", "stop"},
       Join(kOpen, {"open ok", "data xyz",
                    "log 3 bytes of the application were with the service, not confirmed sent: "
                    "the line dropped",
                    "peer"})},
      {"RepStop while opening hangs up at once",
       {"open", "stop"},
       Join(kOpen, {"log hanging up the application: the service stopped the port", "hang-up",
                    "open failed", "end", "req close"})},
  });
}

// Whatever an application wrote goes out in its own session or is dropped and logged; the
// close of one application and the open of the next are told apart by the tail the port
// measured at the close.
TEST(PortMachine, EachSessionOwnsItsBytes) {
  // Rows pair close tails with later pty bytes. With "close 3", the next three pty bytes "abc"
  // still belong to the closing session and go out before ReqClosePort. When the wait runs out,
  // the tail is dropped and later reads of it are discarded. For example, in "app oldoldNEW" after
  // a five-byte tail, "oldol" is read away and "dNEW" is not read yet.
  RunRows({
      {"bytes still in the pty at the close go out before ReqClosePort",
       {"open", "connected", "close 3", "app abc", "sent 3"},
       Join(kOpen, {"open ok", "log closed by its application", "discard-input", "data abc",
                    "req close"})},
      {"bytes held while the close waited are the closing application's",
       {"open", "connected", "app? xy", "close 0", "sent 2"},
       Join(kOpen, {"open ok", "log closed by its application", "discard-input", "data xy",
                    "req close"})},
      {"a second open ends the first's closing wait at once; its own bytes go in its session",
       {"open", "app AAAA", "close 0", "+1000", "open", "app BBBB", "connected", "closed", "gone",
        "app BBBB", "connected", "close 0", "sent 4"},
       Join(Join(kOpen, {"data AAAA", "log closed by its application", "discard-input",
                         "log opened by an application",
                         "log 4 bytes of the application were with the service, not confirmed "
                         "sent: another application opened the port",
                         "req close", "not read BBBB", "start", "close-channel", "end",
                         "req open COM5, rate 9600, format 8,0,0, DTR on, RTS on"}),
            {"data BBBB", "open ok", "log closed by its application", "discard-input",
             "req close"})},
      {"the closing wait runs out: the rest, in the pty too, is dropped, never sent later",
       {"open", "connected", "hold", "app abcdef", "close 3", "app xyz", "+29999", "+1", "closed",
        "gone", "app 123", "released", "read", "open", "app NEW"},
       Join(kOpen, {"open ok", "log closed by its application", "discard-input",
                    "log 9 bytes of the application dropped: the closing wait ran out",
                    "req close", "close-channel", "end", "not read 123", "start",
                    "log opened by an application",
                    "req open COM5, rate 9600, format 8,0,0, DTR on, RTS on", "data NEW"})},
      {"what a dropped session left in the pty is read away, what follows is the next one's",
       {"open", "connected", "hold", "close 5", "+30000", "closed", "gone", "read", "open",
        "app oldoldNEW", "app NEW"},
       Join(kOpen, {"open ok", "log closed by its application", "discard-input",
                    "log 5 bytes of the application dropped: the closing wait ran out",
                    "req close", "close-channel", "end", "start", "log opened by an application",
                    "req open COM5, rate 9600, format 8,0,0, DTR on, RTS on", "not read dNEW",
                    "data NEW"})},
      {"a close and an open at once: the bytes between them are nobody's",
       {"open", "connected", "app? ab", "close -1", "open 2", "taken", "app cdEF", "closed",
        "gone", "app EF"},
       Join(kOpen, {"open ok", "log closed by its application", "discard-input",
                    "log opened by an application",
                    "log 4 bytes of the application dropped: another application opened the port",
                    "req close", "not read EF", "start", "close-channel", "end",
                    "req open COM5, rate 9600, format 8,0,0, DTR on, RTS on", "data EF"})},
      {"an application that closes before its session began",
       {"open", "connected", "close 0", "open", "close 4", "closed", "gone", "open", "app 1234ok"},
       Join(kOpen, {"open ok", "log closed by its application", "discard-input", "req close",
                    "log opened by an application", "log closed by its application",
                    "log 4 bytes of the application dropped: it closed before its session began",
                    "discard-input", "close-channel", "end", "start", "log opened by an application",
                    "req open COM5, rate 9600, format 8,0,0, DTR on, RTS on", "not read ok"})},
      {"the service holds the bytes back: the rest comes from the application's own pty",
       {"open", "connected", "hold", "app abcd", "close-own", "gone-app efgh", "read", "sent 8",
        "gone-released"},
       Join(kOpen, {"open ok", "log closed by its application", "discard-input", "data abcdefgh",
                    "req close", "gone-pty dropped"})},
      {"bytes held when the close hands the pty over are the application's",
       {"open", "connected", "app? ab", "close-own", "gone-app c", "gone-released", "sent 3"},
       Join(kOpen, {"open ok", "log closed by its application", "discard-input", "data ab",
                    "data c", "gone-pty dropped", "req close"})},
      {"someone opens the handed-over pty: it goes, the session ends with what it has",
       {"open", "connected", "hold", "app abcd", "close-own", "gone-opened", "read", "sent 4"},
       Join(kOpen, {"open ok", "log closed by its application", "discard-input",
                    "log an application opened the port's previous pseudo-terminal; it goes with "
                    "it",
                    "gone-pty dropped", "data abcd", "req close"})},
      {"an open meanwhile finds a clean pty; the closed one's is dropped",
       {"open", "connected", "hold", "app abcd", "close-own", "open", "app NEW", "closed",
        "gone", "read", "app NEW"},
       Join(kOpen, {"open ok", "log closed by its application", "discard-input",
                    "log opened by an application",
                    "log 4 bytes of the application dropped: another application opened the port",
                    "req close", "gone-pty dropped", "not read NEW", "start", "close-channel",
                    "end", "req open COM5, rate 9600, format 8,0,0, DTR on, RTS on", "data NEW"})},
      {"the port's removal drops what was not sent",
       {"open", "connected", "hold", "app ab", "retire", "closed", "gone"},
       Join(kOpen, {"open ok", "log hanging up the application: the port was removed",
                    "log 2 bytes of the application dropped: the port was removed", "hang-up",
                    "open failed", "end", "req close", "close-channel", "end"})},
  });
}

// DTR and RTS calls never fail while the caller holds the port: a session applies them when
// it can.
TEST(PortMachine, ModemLinesAreTakenWhateverTheSessionDoes) {
  // DTR and RTS calls made during an earlier session's close are kept. They are appended to the
  // next open's batch after its own DTR on and RTS on.
  RunRows({
      {"while connected",
       {"open", "connected", "dtr off", "dtr off", "rts off", "rts on"},
       Join(kOpen, {"open ok", "req DTR off", "req RTS off", "req RTS on"})},
      {"while opening",
       {"open", "dtr off"}, Join(kOpen, {"req DTR off"})},
      {"while an earlier session ends: applied at its own open",
       {"open", "connected", "close 0", "open", "dtr off", "rts off", "closed", "gone"},
       Join(kOpen, {"open ok", "log closed by its application", "discard-input", "req close",
                    "log opened by an application", "start", "close-channel", "end",
                    "req open COM5, rate 9600, format 8,0,0, DTR on, RTS on, DTR off, RTS off"})},
  });
}

}  // namespace
}  // namespace orvi::driver
