/*
 * Builds a server's replies from its configuration and its lines' state, without any I/O. Each
 * request's server name is checked first, where an empty name matches the server, then the login,
 * then the lines. Discovery decodes a raw datagram and returns encoded replies tagged by server
 * index; the others take decoded requests and return reply structures for the caller to encode.
 */
#include "agsim/server_answers.h"

#include "agsim/serial_state.h"
#include "contracts/norvane_types.h"

namespace orvi::agsim {

namespace wire = norvane::wire;

std::vector<DiscoveryAnswer> AnswerDiscovery(std::span<const uint8_t> datagram,
                                             const std::vector<ServerEndpoint>& servers) {
  std::vector<DiscoveryAnswer> replies;
  wire::Frame frame;
  wire::DiscoverRequest request;
  // An undecodable datagram, or one of another type, gets no reply at all.
  if (wire::DecodeDatagram(datagram, &frame) != wire::kWireOk || frame.type != wire::kDiscoverRequest ||
      wire::DecodeDiscoverRequest(frame.payload, &request) != wire::kWireOk)
    return replies;
  for (size_t i = 0; i < servers.size(); ++i) {
    const ServerEndpoint& s = servers[i];
    // Every server offers IP and adds IPX when configured. A server is skipped when it shares no
    // kind with the request's mask: a request for IPX alone skips servers without IPX.
    const uint8_t kinds = static_cast<uint8_t>(wire::kKindIp | (s.config->has_ipx ? wire::kKindIpx : 0));
    if ((kinds & request.kinds) == 0) continue;
    // An empty requested name matches every server.
    if (!request.name.empty() && request.name != s.config->name) continue;
    wire::DiscoverReply reply;
    reply.request_id = request.request_id;
    reply.kinds = kinds;
    reply.name = s.config->name;
    reply.type = s.config->type;
    reply.ip = s.ip;
    reply.tcp_port = s.tcp_port;
    std::copy(std::begin(s.config->ipx_network), std::end(s.config->ipx_network), reply.ipx_network.begin());
    std::copy(std::begin(s.config->ipx_node), std::end(s.config->ipx_node), reply.ipx_node.begin());
    std::vector<uint8_t> out;
    // A reply that fails to encode is dropped; `i` records which server each reply is for.
    if (wire::EncodeDiscoverReply(reply, &out) == wire::kWireOk) replies.push_back(DiscoveryAnswer{i, std::move(out)});
  }
  return replies;
}

int CheckServerLogin(const ServerConfig& server, std::string_view login_name, std::string_view password) {
  // Without login, any name and password are accepted, even unknown ones.
  if (!server.login) return kLoginAccepted;
  // Only one leading mark byte is removed before the name is compared.
  if (!login_name.empty() && static_cast<uint8_t>(login_name.front()) == kMarkedLoginPrefix)
    login_name.remove_prefix(1);
  // The first user with the name decides: a wrong password there answers kInvalidPassword even if
  // a later entry with the same name would match.
  for (const auto& u : server.users) {
    if (u.name != login_name) continue;
    if (u.password != password) return kInvalidPassword;
    return u.super ? kLoginAcceptedMarked : kLoginAccepted;
  }
  return kInvalidUser;
}

wire::ListLinesReply AnswerListLines(const wire::ListLinesRequest& request, const ServerConfig& server,
                                     const std::vector<LineView>& lines) {
  wire::ListLinesReply reply;
  reply.server_name = server.name;
  reply.type = server.type;
  reply.login_needed = server.login ? 1 : 0;
  // An unknown server still gets its name, type and login flag in the reply, but no lines.
  if (!request.server_name.empty() && request.server_name != server.name) {
    reply.status = wire::kServerUnknown;
    return reply;
  }
  reply.status = wire::kServerOk;
  for (const auto& l : lines) reply.lines.push_back(wire::WireLine{l.general, l.specific, uint8_t(l.busy ? 1 : 0)});
  return reply;
}

wire::LoginReply AnswerLogin(const wire::LoginRequest& request, const ServerConfig& server) {
  wire::LoginReply reply;
  if (!request.server_name.empty() && request.server_name != server.name) {
    reply.result = wire::kServerUnknown;
  } else {
    // The login results 14 to 17 fit the byte.
    reply.result = static_cast<uint8_t>(CheckServerLogin(server, request.login_name, request.password));
  }
  return reply;
}

QenChoice ChooseQenLine(const wire::QenOpenRequest& request, const ServerConfig& server,
                        const std::vector<LineView>& lines) {
  QenChoice choice;
  if (!request.server_name.empty() && request.server_name != server.name) {
    choice.status = wire::kQenUnknownServer;
    return choice;
  }
  // The login is checked before any line, so a refused login never learns whether a line exists.
  const int login = CheckServerLogin(server, request.login_name, request.password);
  if (login != kLoginAccepted && login != kLoginAcceptedMarked) {
    choice.status = wire::kQenLoginRefused;
    return choice;
  }
  bool matched = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const LineView& l = lines[i];
    if (!request.general_line.empty() && request.general_line != l.general) continue;
    if (!request.specific_line.empty() && request.specific_line != l.specific) continue;
    matched = true;
    if (!l.busy) {
      choice.status = wire::kQenOpened;
      choice.index = i;
      return choice;
    }
  }
  choice.status = matched ? wire::kQenLineBusy : wire::kQenNoSuchLine;
  return choice;
}

// Codes other than 0 and the listed ones give 115200 divided by the code, truncated: 12 gives
// 9600, 7 gives 16457.
uint32_t RateFromDivisor(uint16_t divisor) {
  switch (divisor) {
    // 0 returns 0 instead of dividing by zero.
    case 0:
      return 0;
    case 1023:
      return 110;
    case 72:
      return 1800;
    case 36:
      return 3600;
    case 18:
      return 7200;
    case 58:
      return 2000;
    case 2500:
      return 230400;
    case 2501:
      return 460800;
    default:
      return 115200u / divisor;
  }
}

// Data bits are the masked value plus 5, so a masked value of 3 gives 8; the two-stop flag gives
// 2, else 1.
void ApplyQenFormat(uint8_t format, uint8_t* data_size, uint8_t* stop_size, uint8_t* parity) {
  *data_size = static_cast<uint8_t>((format & kQenFormatDataBitsMask) + 5);
  *stop_size = (format & kQenFormatTwoStopBits) ? 2 : 1;
  switch (format & kQenFormatParityMask) {
    case kQenFormatParityOdd:
      *parity = kParityOdd;
      break;
    case kQenFormatParityEven:
      *parity = kParityEven;
      break;
    // Any parity code other than odd or even becomes none.
    default:
      *parity = kParityNone;
      break;
  }
}

}  // namespace orvi::agsim
