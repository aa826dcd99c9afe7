// Bytes of any kind into what the port driver reads: the service's replies on ControlRead, the
// packets an application's pty hands the driver, and the text requests and reports of the
// driver's control socket. The first byte picks the reader.
//
// Besides what the sanitizers catch: replies decode the same however the stream is cut, a
// packet's data lies inside the read, and whatever the control parsers accept is written back
// by their formatters into text they read the same way again.

#include <sys/ioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "contracts/driver_channel.h"
#include "driver/orvidriver/control_protocol.h"
#include "driver/orvidriver/pty_packet.h"

namespace {

namespace ch = orvi::channel;
namespace drv = orvi::driver;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

size_t ReplyLength(uint8_t code) {
  if (code == ch::kRepModemStatus) return ch::kRepModemStatusSize;
  if (code == ch::kRepSent) return ch::kRepSentSize;
  return 1;
}

bool SameReply(const ch::Reply& a, const ch::Reply& b) {
  return a.kind == b.kind && a.code == b.code && a.modem_status == b.modem_status &&
         a.count == b.count;
}

std::vector<ch::Reply> Whole(std::span<const uint8_t> in) {
  std::vector<ch::Reply> out;
  while (!in.empty()) {
    const ch::ReplyParse p = ch::ParseReply(in);
    if (p.consumed == 0) {
      // Only a reply cut short consumes nothing.
      Check(in.size() < ReplyLength(in[0]));
      break;
    }
    Check(p.consumed == ReplyLength(in[0]) && p.consumed <= in.size());
    Check(p.reply.code == in[0]);
    out.push_back(p.reply);
    in = in.subspan(p.consumed);
  }
  return out;
}

// As the driver reads ControlRead: pieces of varying size into a 64-byte pending buffer.
std::vector<ch::Reply> Pieces(std::span<const uint8_t> in, uint8_t seed) {
  std::vector<ch::Reply> out;
  uint8_t pending[64];
  size_t pending_size = 0;
  uint32_t cut = seed;
  while (!in.empty() || pending_size > 0) {
    const ch::ReplyParse p = ch::ParseReply({pending, pending_size});
    if (p.consumed > 0) {
      out.push_back(p.reply);
      std::memmove(pending, pending + p.consumed, pending_size - p.consumed);
      pending_size -= p.consumed;
      continue;
    }
    if (in.empty()) break;
    cut = cut * 1103515245u + 12345u;
    const size_t n = std::min({in.size(), sizeof pending - pending_size,
                               static_cast<size_t>(1 + (cut >> 16) % 9)});
    std::memcpy(pending + pending_size, in.data(), n);
    pending_size += n;
    in = in.subspan(n);
  }
  return out;
}

void Replies(std::span<const uint8_t> in) {
  if (in.empty()) return;
  const std::vector<ch::Reply> whole = Whole(in.subspan(1));
  const std::vector<ch::Reply> pieces = Pieces(in.subspan(1), in[0]);
  Check(whole.size() == pieces.size());
  for (size_t i = 0; i < whole.size(); ++i) Check(SameReply(whole[i], pieces[i]));
}

void Packet(std::span<const uint8_t> in) {
  const drv::PtyPacket p = drv::ParsePtyPacket(in);
  Check(p.valid == !in.empty());
  if (!p.data.empty()) {
    Check(in[0] == TIOCPKT_DATA);
    Check(p.data.data() == in.data() + 1 && p.data.size() == in.size() - 1);
  }
  if (!in.empty() && in[0] == TIOCPKT_DATA) {
    Check(!p.termios_changed && !p.flushed_input && !p.flushed_output);
  }
}

std::string_view Text(std::span<const uint8_t> in) {
  return {reinterpret_cast<const char*>(in.data()), in.size()};
}

void Request(std::span<const uint8_t> in) {
  drv::ControlRequest first;
  if (drv::ParseControlRequest(Text(in), &first) != 0) return;
  Check(std::memchr(first.port, 0, sizeof first.port) != nullptr);
  char text[drv::kControlMessageMax];
  const int n = drv::FormatControlRequest(first, text);
  Check(n > 0);
  drv::ControlRequest again;
  Check(drv::ParseControlRequest({text, static_cast<size_t>(n)}, &again) == 0);
  Check(first.verb == again.verb && std::strcmp(first.port, again.port) == 0);
  if (first.verb == drv::ControlVerb::kModem) Check(first.op == again.op);
  if (first.verb == drv::ControlVerb::kModem || first.verb == drv::ControlVerb::kWait) {
    Check(first.mask == again.mask);
  }
  if (first.verb == drv::ControlVerb::kFormat) {
    Check(first.data_bits == again.data_bits && first.parity == again.parity);
    Check(first.data_bits >= 5 && first.data_bits <= 8 && first.parity <= 4);
  }
}

void Report(std::span<const uint8_t> in) {
  drv::PortReport first;
  if (drv::ParsePortReport(Text(in), &first) != 0) return;
  Check(std::memchr(first.port, 0, sizeof first.port) != nullptr);
  Check(std::memchr(first.pts, 0, sizeof first.pts) != nullptr);
  Check(std::memchr(first.session, 0, sizeof first.session) != nullptr);
  char text[drv::kControlMessageMax];
  const int n = drv::FormatPortReport(first, text);
  Check(n > 0);
  drv::PortReport again;
  Check(drv::ParsePortReport({text, static_cast<size_t>(n)}, &again) == 0);
  char text_again[drv::kControlMessageMax];
  const int m = drv::FormatPortReport(again, text_again);
  Check(m == n && std::memcmp(text, text_again, static_cast<size_t>(n)) == 0);
  Check(first.baud == again.baud && first.modem_status == again.modem_status &&
        first.has_modem_status == again.has_modem_status && first.dtr == again.dtr &&
        first.rts == again.rts && first.data_bits == again.data_bits &&
        first.stop_code == again.stop_code && first.parity == again.parity);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // An exact-size copy, so ASan sees a read one byte past the input.
  const std::vector<uint8_t> copy(data + 1, data + size);
  const std::span<const uint8_t> in(copy);
  switch (data[0] % 4) {
    case 0: Replies(in); break;
    case 1: Packet(in); break;
    case 2: Request(in); break;
    default: Report(in); break;
  }
  return 0;
}
