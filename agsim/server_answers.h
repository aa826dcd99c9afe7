#pragma once
// What a server answers to discovery, line lists, logins and QEN opens, as pure functions of
// its configuration and its lines' state. The wire codecs are the network library's.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agsim/config.h"
#include "norvane/wire/discovery.h"
#include "norvane/wire/qen.h"
#include "norvane/wire/server.h"

namespace orvi::agsim {

// One server as discovery shows it.
struct ServerEndpoint {
  const ServerConfig* config = nullptr;
  std::array<uint8_t, 4> ip{};
  uint16_t tcp_port = 0;
};

// One line as lists show it.
struct LineView {
  std::string general;
  std::string specific;
  bool busy = false;
};

struct DiscoveryAnswer {
  size_t server = 0;  // index into the servers given
  std::vector<uint8_t> datagram;
};
// The replies to one discovery datagram, one per matching server; none when it cannot be
// decoded or no server matches.
std::vector<DiscoveryAnswer> AnswerDiscovery(std::span<const uint8_t> datagram,
                                             const std::vector<ServerEndpoint>& servers);

// 16 accepted, 17 accepted for a supervisor, 14 unknown user, 15 wrong password. A server
// without login accepts anyone (16). A login name may carry the mark byte in front.
int CheckServerLogin(const ServerConfig& server, std::string_view login_name, std::string_view password);

norvane::wire::ListLinesReply AnswerListLines(const norvane::wire::ListLinesRequest& request,
                                              const ServerConfig& server, const std::vector<LineView>& lines);
norvane::wire::LoginReply AnswerLogin(const norvane::wire::LoginRequest& request, const ServerConfig& server);

struct QenChoice {
  uint8_t status = norvane::wire::kQenNoSuchLine;
  size_t index = 0;  // into `lines`, when opened
};
// The line a QEN open gets: the first free one whose names equal the request's (an empty name
// matches any), after the server name and the login have been checked.
QenChoice ChooseQenLine(const norvane::wire::QenOpenRequest& request, const ServerConfig& server,
                        const std::vector<LineView>& lines);

// The QEN line format as serial settings: divisor code to rate, format byte to data bits,
// stop bits and parity.
uint32_t RateFromDivisor(uint16_t divisor);
void ApplyQenFormat(uint8_t format, uint8_t* data_size, uint8_t* stop_size, uint8_t* parity);

}  // namespace orvi::agsim
