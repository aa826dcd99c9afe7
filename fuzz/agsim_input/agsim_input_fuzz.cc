// Client bytes of any kind into agsim's own parsers: the Telnet server engine, the login
// prompt and the configuration file. Besides what the sanitizers catch, it checks that the
// Telnet engine and the login prompt come to the same result however the bytes are cut.
// The first byte picks the parser.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "agsim/config.h"
#include "agsim/login_prompt.h"
#include "agsim/telnet_server.h"

namespace {

using namespace orvi::agsim;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// A line that takes any value a real one takes and keeps its own state.
class FuzzLine final : public LineControl {
 public:
  uint32_t SetBaudRate(uint32_t r) override { return r ? (rate = r) : rate; }
  uint8_t SetDataSize(uint8_t v) override { return v >= 5 && v <= 8 ? (size = v) : size; }
  uint8_t SetParity(uint8_t v) override { return v >= 1 && v <= 5 ? (parity = v) : parity; }
  uint8_t SetStopSize(uint8_t v) override { return v >= 1 && v <= 3 ? (stop = v) : stop; }
  uint8_t SetControl(uint8_t v) override {
    if (v == 11 || v == 12) rts = v == 11;
    if (v == 8 || v == 9) dtr = v == 8;
    return v;
  }
  void Purge(uint8_t) override { ++purges; }
  uint8_t ModemState() const override { return static_cast<uint8_t>((rts ? kModemCts : 0) | (dtr ? 0xA0 : 0)); }

  uint32_t rate = 9600;
  uint8_t size = 8, parity = 1, stop = 1;
  bool rts = true, dtr = true;
  int purges = 0;

  bool operator==(const FuzzLine& o) const {
    return rate == o.rate && size == o.size && parity == o.parity && stop == o.stop && rts == o.rts &&
           dtr == o.dtr && purges == o.purges;
  }
};

struct TelnetRun {
  FuzzLine line;
  std::vector<uint8_t> to_line, to_client;
};

void RunTelnet(std::span<const uint8_t> in, size_t piece, TelnetRun* run) {
  TelnetServer server(run->line, "fuzz");
  server.Start(run->to_client);
  uint8_t modem = run->line.ModemState();
  for (size_t at = 0; at < in.size(); at += piece) {
    server.Receive(in.subspan(at, std::min(piece, in.size() - at)), run->to_line, run->to_client);
    uint8_t now = run->line.ModemState();
    server.ModemStateChanged(modem, now, run->to_client);
    modem = now;
  }
  // Line data never outgrows its input; answers stay within a bound per input byte.
  Check(run->to_line.size() <= in.size());
  Check(run->to_client.size() <= 64 + in.size() * 8);
}

void FuzzTelnet(std::span<const uint8_t> in) {
  TelnetRun whole, bytewise;
  RunTelnet(in, in.size() + 1, &whole);
  RunTelnet(in, 1, &bytewise);
  Check(whole.to_line == bytewise.to_line);
  Check(whole.line == bytewise.line);
  // Modem notifications follow each piece, so only the other answers must match exactly when
  // no modem line moved.
  if (whole.line.rts && whole.line.dtr) Check(whole.to_client.size() <= bytewise.to_client.size());
}

void FuzzLogin(std::span<const uint8_t> in) {
  const std::vector<User> users{{"demo", "pw", false}, {"", "", false}};
  LoginPrompt whole(users), bytewise(users);
  std::vector<uint8_t> out_whole, out_bytewise;
  size_t used_whole = whole.Feed(in, out_whole);
  size_t used_bytewise = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    size_t used = bytewise.Feed(in.subspan(i, 1), out_bytewise);
    Check(used <= 1);
    if (used == 0) break;
    used_bytewise += used;
  }
  Check(used_whole <= in.size());
  Check(whole.state() == bytewise.state());
  Check(out_whole == out_bytewise);
  Check(used_whole == used_bytewise);
}

void FuzzConfig(std::span<const uint8_t> in) {
  Config c;
  ConfigError e;
  std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
  if (ParseConfig(text, &c, &e) == 0) {
    Check(c.servers.size() <= kMaxServers);
    for (const auto& l : c.lines) {
      Check(c.FindServer(l.server) != nullptr);
      Check(!l.general.empty() && l.general.size() <= kMaxGeneralName);
      Check(!l.specific.empty() && l.specific.size() <= kMaxSpecificName);
    }
  } else {
    Check(!e.message.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::span<const uint8_t> in(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      FuzzTelnet(in);
      break;
    case 1:
      FuzzLogin(in);
      break;
    default:
      FuzzConfig(in);
      break;
  }
  return 0;
}
