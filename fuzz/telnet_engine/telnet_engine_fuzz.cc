// Server bytes of any kind into the Telnet engine. Besides what the sanitizers catch, it
// checks that decoding does not depend on how the bytes are cut or how small the buffers
// are, that a receive's answers always fit the link's queue, and that the link puts on the
// wire exactly what the engine answered, whatever the connection takes per send.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <span>
#include <vector>

#include "Service/telnet/byte_buffer.h"
#include "Service/telnet/com_port_commands.h"
#include "Service/telnet/telnet_engine.h"
#include "Service/telnet/telnet_link.h"
#include "contracts/norvane.h"

namespace {

using orvi::telnet::ByteSpanBuffer;
using orvi::telnet::LineSettings;
using orvi::telnet::ReceiveResult;
using orvi::telnet::ReceiveStatus;
using orvi::telnet::TelnetEngine;

// Stops the process with a trap instruction, so any broken property shows up as a crash of the
// current input.
void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// An xor-then-multiply fold over every byte. The same input always gives the same flag, rate,
// buffer sizes and cut points, so a crash replays exactly. Empty input returns the starting
// constant.
uint64_t Hash(std::span<const uint8_t> data) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : data) h = (h ^ b) * 1099511628211ull;
  return h;
}

// What one run leaves behind. Two runs are equal when their line bytes, sent bytes and option
// tables match.
struct Outcome {
  std::vector<uint8_t> line;
  std::vector<uint8_t> sent;
  std::vector<uint8_t> tables;
  LineSettings settings;
};

// Three bytes for each of the 256 options plus one for the parser state: 769 bytes in all. Each
// value is truncated to uint8_t.
void Capture(const TelnetEngine& engine, Outcome& o) {
  for (int i = 0; i < 256; ++i) {
    const auto opt = static_cast<uint8_t>(i);
    o.tables.push_back(engine.OptionState(opt));
    o.tables.push_back(engine.PendingDo(opt));
    o.tables.push_back(engine.PendingWill(opt));
  }
  o.tables.push_back(static_cast<uint8_t>(engine.Parser()));
}

// The rate is input, not output, so only the two modem-state fields of the settings are compared.
bool Same(const Outcome& a, const Outcome& b) {
  return a.line == b.line && a.sent == b.sent && a.tables == b.tables &&
         a.settings.remote_modem_state == b.settings.remote_modem_state &&
         a.settings.remote_modem_state_reported == b.settings.remote_modem_state_reported;
}

// Everything at once, with buffers no input can fill.
Outcome Reference(std::span<const uint8_t> in, bool offers, uint32_t rate) {
  Outcome o;
  o.settings.rate = rate;
  TelnetEngine engine;
  std::vector<uint8_t> line_store(in.size() + 1), send_store(in.size() * 7 + 64);
  ByteSpanBuffer line(line_store), send(send_store);
  // The offers go into the send buffer before the receive. Sent bytes therefore read offers first,
  // then replies, the same order Pieces and the link produce.
  if (offers) Check(engine.SendOpeningOffers(send) == 27);
  const ReceiveResult r = engine.Receive(in, o.settings, line, send);
  // A single call with ample room must take all of the input and finish.
  Check(r.status == ReceiveStatus::kDone && r.consumed == in.size());
  // The decoded line never grows beyond the input it came from.
  Check(r.line_bytes == line.Size() && line.Size() <= in.size());
  o.line.assign(line.Bytes().begin(), line.Bytes().end());
  o.sent.assign(send.Bytes().begin(), send.Bytes().end());
  Capture(engine, o);
  return o;
}

// In pieces through small buffers that are drained whenever the engine stops.
Outcome Pieces(std::span<const uint8_t> in, bool offers, uint32_t rate, uint64_t h) {
  Outcome o;
  o.settings.rate = rate;
  TelnetEngine engine;
  // h % 13 is 0..12, so the line buffer holds 1..13 bytes. The send buffer holds kMaxReplySize
  // plus 0..8 bytes, always room for at least one largest reply.
  const size_t line_cap = 1 + h % 13;
  const size_t send_cap = orvi::telnet::kMaxReplySize + (h >> 8) % 9;
  std::vector<uint8_t> line_store(line_cap), send_store(send_cap);
  ByteSpanBuffer line(line_store), send(send_store);
  auto drain = [&] {
    o.line.insert(o.line.end(), line.Bytes().begin(), line.Bytes().end());
    o.sent.insert(o.sent.end(), send.Bytes().begin(), send.Bytes().end());
    line.Clear();
    send.Clear();
  };
  if (offers) Check(engine.SendOpeningOffers(send) == 27);
  // Both buffers must be empty before the first receive, as the progress check below expects.
  drain();
  size_t pos = 0;
  uint64_t cuts = h;
  while (pos < in.size()) {
    // Each piece is 1..37 bytes, and the last is trimmed to what is left. The cut generator then
    // takes one linear congruential step, so later cut sizes vary from piece to piece.
    const size_t piece = std::min<size_t>(in.size() - pos, 1 + cuts % 37);
    cuts = cuts * 6364136223846793005ull + 1442695040888963407ull;
    std::span<const uint8_t> rest = in.subspan(pos, piece);
    while (!rest.empty()) {
      const ReceiveResult r = engine.Receive(rest, o.settings, line, send);
      Check(r.consumed > 0 && r.consumed <= rest.size());  // drained buffers: progress
      // kDone must mean the piece was used up. Any other status means the engine stopped for room
      // with bytes left, and the inner loop offers them again after draining.
      Check(r.status == ReceiveStatus::kDone ? r.consumed == rest.size()
                                             : r.consumed < rest.size());
      rest = rest.subspan(r.consumed);
      drain();
    }
    pos += piece;
  }
  drain();
  Capture(engine, o);
  return o;
}

// One receive's worth of the worst input never overflows the link's queue.
void CheckQueueBound(std::span<const uint8_t> in) {
  TelnetEngine engine;
  // The send buffer is exactly the link's queue size, so any overflow shows as a receive that
  // cannot finish.
  std::vector<uint8_t> send_store(orvi::telnet::kTelnetQueueSize);
  ByteSpanBuffer send(send_store);
  Check(engine.SendOpeningOffers(send) == 27);
  // The offers are cleared so that only the replies of this one receive count against the queue.
  send.Clear();
  orvi::telnet::FixedByteBuffer<orvi::telnet::kTelnetOutputSize> line;
  LineSettings settings;
  // The largest 32-bit rate.
  settings.rate = 4294967295u;
  const ReceiveResult r = engine.Receive(
      in.first(std::min(in.size(), orvi::telnet::kTelnetReceiveSize)), settings, line, send);
  Check(r.status == ReceiveStatus::kDone);
}

// Stream calls over the fuzz input: receives deliver it in pieces, sends take a few bytes.
class PipeNorvane final : public orvi::Norvane {
 public:
  // h seeds this generator separately, so chunk and send sizes follow their own sequence.
  PipeNorvane(std::span<const uint8_t> in, uint64_t h) : in_(in), h_(h) {}
  std::vector<uint8_t> wire;

  // Once all input is delivered, it reports length 0 and -1. Otherwise it copies 1..300 bytes,
  // never more than the caller's length allows.
  int ReceiveStream(int, uint8_t* buffer, uint16_t* length) override {
    if (pos_ == in_.size()) {
      *length = 0;
      return -1;
    }
    const size_t n = std::min<size_t>({in_.size() - pos_, *length, 1 + Next() % 300});
    std::memcpy(buffer, in_.data() + pos_, n);
    pos_ += n;
    *length = static_cast<uint16_t>(n);
    return static_cast<int>(n);
  }
  int SendStream(int, const uint8_t* data, uint16_t length) override {
    // Takes 0..8 bytes, zero included, so the link must keep unsent bytes queued and try again.
    const size_t take = std::min<size_t>(length, Next() % 9);
    wire.insert(wire.end(), data, data + take);
    return static_cast<int>(take);
  }

  // Every non-stream call fails with -1.
  int DiscoverIpServers(char[16][48], char[16][8]) override { return -1; }
  int DiscoverIpxServers(char[16][48]) override { return -1; }
  int ListIpServerLines(uint32_t, const char*, orvi::LineRecord[64], char[8], int*) override {
    return -1;
  }
  int ListIpxServerLines(const char*, orvi::LineRecord[64]) override { return -1; }
  int LoginIpServer(uint32_t, const char*, const char*, const char*) override { return -1; }
  int LoginIpxServer(const char*, const char*, const char*) override { return -1; }
  int ResolveIpServerName(const char*, uint32_t*) override { return -1; }
  int ResolveIpxServerName(const char*, uint8_t[4], uint8_t[6]) override { return -1; }
  int ResolveAddress(uint32_t, char[48]) override { return -1; }
  int OpenQenLine(const orvi::ConnectRecord*, const char*, const char*, uint8_t*,
                  uint8_t*) override { return -1; }
  int CloseQenLine(int, uint8_t) override { return -1; }
  int SetQenLineFormat(int, uint8_t, const orvi::QenLineFormat*) override { return -1; }
  int SendQen(int, uint8_t, const uint8_t*, uint16_t) override { return -1; }
  int ReceiveQen(int, uint8_t, uint8_t[1024], uint16_t*, uint16_t*) override { return -1; }
  int QenModemControl(int, uint8_t, uint8_t*, int) override { return -1; }
  int PurgeQen(int, uint8_t, int) override { return -1; }
  int OpenStream(const orvi::ConnectRecord*) override { return -1; }
  int CloseStream(int) override { return -1; }
  int OpenDirect(const orvi::ConnectRecord*) override { return -1; }
  int StreamFd(int) override { return -1; }
  int QenFd(int) override { return -1; }

 private:
  // One linear congruential step; the result is the top 31 bits of the new state.
  uint64_t Next() {
    h_ = h_ * 6364136223846793005ull + 1442695040888963407ull;
    return h_ >> 33;
  }
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
  uint64_t h_;
};

void CheckLink(std::span<const uint8_t> in, uint32_t rate, uint64_t h,
               const Outcome& reference) {
  PipeNorvane net(in, h);
  orvi::telnet::TelnetLink link;
  LineSettings settings;
  settings.rate = rate;
  // The link always sends its offers, which is why the caller compares against a reference built
  // with offers.
  Check(link.SendOpeningOffers(net, 1) >= 0);
  std::vector<uint8_t> line;
  // The step bound ends the loop even if the link stops making progress. Each step can hand back
  // at most 64 line bytes.
  for (size_t step = 0; step < 8 * in.size() + 256; ++step) {
    orvi::telnet::FixedByteBuffer<64> out;
    const int n = link.TelnetReceive(net, 1, settings, out);
    // A negative result ends the loop only when no undecoded input remains. Otherwise later calls
    // still decode what the link holds.
    if (n < 0 && !link.HasUndecodedInput()) break;
    line.insert(line.end(), out.Bytes().begin(), out.Bytes().end());
  }
  // Sends may take zero bytes, so flushing is retried with a bound rather than once.
  for (int i = 0; i < 100000 && link.HasQueuedOutput(); ++i) Check(link.Flush(net, 1) >= 0);
  Check(!link.HasUndecodedInput() && !link.HasQueuedOutput());
  // However the pipe chunked its reads and sends, the line and the wire must equal the one-shot
  // reference.
  Check(line == reference.line);
  Check(net.wire == reference.sent);
}

void CheckEncoders(uint64_t h) {
  // The low 32 bits of h, so the rate varies independently of the one used above.
  const auto rate = static_cast<uint32_t>(h);
  const orvi::telnet::ComPortCommand c = orvi::telnet::SetBaudRateCommand(rate);
  const std::span<const uint8_t> b = c.Bytes();
  // At least 4 leading bytes, 4 data bytes and 2 trailing bytes: 10.
  Check(b.size() >= 10 && b[0] == 255 && b[1] == 250 && b[2] == 44 && b[3] == 1);
  Check(b[b.size() - 2] == 255 && b[b.size() - 1] == 240);
  uint32_t decoded = 0;
  int count = 0;
  // Data bytes equal to 255 arrive doubled. For example, rate 0x12FF0034 is written 12 FF FF 00
  // 34, yet decodes to four bytes and the same rate.
  for (size_t i = 4; i + 2 < b.size(); ++i) {
    if (b[i] == 255) Check(b[++i] == 255);
    decoded = (decoded << 8) | b[i];
    ++count;
  }
  Check(count == 4 && decoded == rate);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> in(data, size);
  const uint64_t h = Hash(in);
  // The low bit of the hash picks whether offers are sent; the high 32 bits give the rate.
  const bool offers = (h & 1) != 0;
  const auto rate = static_cast<uint32_t>(h >> 32);

  const Outcome whole = Reference(in, offers, rate);
  Check(Same(whole, Pieces(in, offers, rate, h)));
  CheckQueueBound(in);
  // Reuses the first reference when it already had offers, and otherwise builds one with offers to
  // match the link.
  CheckLink(in, rate, h, offers ? whole : Reference(in, true, rate));
  CheckEncoders(h);
  return 0;
}
