/*
 * Opens a port session. OpenPortSession reads the port's mapping and port-key settings, resolves
 * the mapping into the session's connect record, then branches on protocol. QEN goes through
 * ConnectQen, which runs the server check then the line open, or the QEN wildcard search. Telnet
 * and Raw go through ConnectStream, which does a direct open, a wildcard search or a retried
 * stream open, followed by the login dialogue when the record asks for its own login.
 * ConnectedSteps runs after each successful connect, and failures are answered through
 * AnswerOpenFailed; s.connection is set to -1 before connecting, and only a positive value means
 * connected.
 */
#include "Service/connect/open_port_session.h"

#include <cstring>
#include <span>
#include <string>

#include "Service/connect/borrow_login.h"
#include "Service/connect/configured_servers.h"
#include "Service/connect/login_dialogue.h"
#include "Service/connect/port_parameters.h"
#include "Service/connect/qen_server_check.h"
#include "Service/connect/qen_wildcard_connect.h"
#include "Service/connect/resolve_mapping.h"
#include "Service/connect/server_filters.h"
#include "Service/connect/telnet_dialogue_receiver.h"
#include "Service/pipes/replies.h"
#include "common/ip_server_list.h"
#include "common/login_entry.h"
#include "common/mapping_record.h"

namespace orvi::connect {

namespace {

using session::PortSession;
using session::Protocol;

// The wildcard search reads this much of the record in Telnet sessions, all 250 bytes in Raw.
constexpr size_t kTelnetSearchScanBytes = 200;

// Any other name, an empty one included, is treated as Raw.
session::Protocol ProtocolOf(std::string_view name) {
  if (name == common::kProtocolQen) return Protocol::kQen;
  if (name == common::kProtocolTelnet) return Protocol::kTelnet;
  return Protocol::kRaw;
}

// 1 logged in (or nothing to log in with), 0 refused.
int RunDialogue(PortSession& s, const ConnectRecord& record) {
  // Only Telnet sessions build a Telnet receiver from the session's Telnet state. RunLoginDialogue
  // also picks its receiver by the record's protocol name, so every other session ends up on plain
  // stream receives.
  Norvane& net = *s.env.norvane;
  if (s.protocol == Protocol::kTelnet) {
    TelnetDialogueReceiver telnet(net, s.connection, *s.telnet, s.line_settings);
    return RunLoginDialogue(record, s.connection, net, *s.env.clock, telnet);
  }
  StreamDialogueReceiver stream(net, s.connection);
  return RunLoginDialogue(record, s.connection, net, *s.env.clock, stream);
}

// What every successful connect does before the line is used.
void ConnectedSteps(PortSession& s, std::string_view port_name) {
  s.channel_name.assign(port_name);
  // The session's Telnet opening offers go out on every new Telnet connection, before any dialogue
  // runs.
  if (s.protocol == Protocol::kTelnet) {
    s.telnet->SendOpeningOffers(*s.env.norvane, s.connection);
  }
  // A QEN line reports CTS and DCD only for the RTS and carrier bits the open left in
  // modem_control; every other protocol always reports CTS.
  if (s.protocol == Protocol::kQen) {
    if (s.modem_control & kModemControlRts) s.modem_status |= channel::kModemCts;
    if (s.modem_control & kModemControlCarrier) s.modem_status |= channel::kModemDcd;
  } else {
    s.modem_status |= channel::kModemCts;
  }
  s.modem_control |= kModemControlDtr | kModemControlRts;
  // The status is written only for non-QEN lines and only when it differs from the last one
  // written. Recording it in modem_status_sent keeps repeated connects during a search from
  // rewriting an unchanged status.
  if (s.protocol != Protocol::kQen && s.modem_status != s.modem_status_sent) {
    s.WriteModemStatus();
    s.modem_status_sent = s.modem_status;
  }
}

// Search over discovered and configured servers for a free line a Telnet or Raw wildcard
// mapping accepts. The session's connection is the first line that connects and passes the
// dialogue, or stays as it was.
void StreamWildcardSearch(PortSession& s, std::string_view port_name) {
  Norvane& net = *s.env.norvane;
  // Telnet parses only the first 200 bytes of the record; Raw parses the whole record.
  const size_t scan = s.protocol == Protocol::kTelnet ? kTelnetSearchScanBytes
                                                      : session::kMappingRecordSize;
  common::MappingRecord m;
  common::ParseMappingRecord({s.mapping_record.data(), s.mapping_record_size}, scan,
                             common::MappingReader::kService, &m);
  const int32_t kind = NetworkKindOf(m.network);
  // The session's own authentication flag; a server without DADI lines may turn it off.
  char session_auth = m.auth_flag;
  // The search starts from the mapping's own login strings. login is not reset per line, so
  // strings borrowed for one line stay in force for later lines and servers.
  common::LoginEntry login;
  common::SetField(login.login_prompt, m.login_prompt);
  common::SetField(login.password_prompt, m.password_prompt);
  common::SetField(login.login_name, m.login_name);
  common::SetField(login.password, m.password);

  ServerList servers{};
  servers.count = net.DiscoverIpServers(servers.names, servers.types);
  // A negative discovery result counts as no discovered servers; the configured ones are still
  // appended and then filtered by the mapping's server name.
  if (servers.count < 0) servers.count = 0;
  AppendConfiguredIpServers(servers);
  FilterServers(m.server_name, servers);

  for (int i = 0; i < servers.count; ++i) {
    const char* server = servers.names[i];
    LineTable table{};
    char protocol_text[kProtocolTextSize] = {};
    int login_needed = 0;
    if (kind == ConnectRecord::kNetworkIp) {
      uint32_t address = 0;
      common::LookupIpServerAddress(server, &address);
      table.count = net.ListIpServerLines(address, server, table.lines, protocol_text, &login_needed);
    } else if (kind == ConnectRecord::kNetworkIpx) {
      table.count = net.ListIpxServerLines(server, table.lines);
    }
    if (table.count < 0) table.count = 0;
    FilterLines(m.general_line, m.specific_line, table);
    char attempt_auth = m.auth_flag;
    // For a non-DADI server, login_needed 1 makes this server's attempts ask for their own login.
    // Otherwise session_auth turns the dialogue off, and nothing later sets it back, so later
    // servers run no dialogue either.
    if (SlotText(protocol_text) != kServerTypeDadi) {
      if (login_needed == 1) {
        attempt_auth = common::kAuthOwnLogin;
      } else {
        session_auth = common::kAuthNoDialogue;
      }
    }
    for (int l = 0; l < table.count; ++l) {
      const LineRecord& line = table.lines[l];
      // Busy lines are never tried.
      if (!line.Free()) continue;
      if (m.auth_flag == common::kAuthNoDialogue) BorrowLogin(line, login);
      uint32_t address = 0;
      // The configured list gives the address; on a non-zero return the library resolves the name
      // instead.
      if (common::LookupIpServerAddress(server, &address) != 0) net.ResolveIpServerName(server, &address);
      ConnectRecord attempt = ZeroConnectRecord();
      // The protocol and network travel too: the library and the dialogue go by them.
      attempt.network_kind = kind;
      attempt.SetProtocolName(m.protocol);
      attempt.SetPortText(m.port_number);
      attempt.auth_flag = attempt_auth;
      attempt.map_kind = m.map_kind;
      attempt.SetServerName(server);
      attempt.address = address;
      attempt.SetGeneralLine(SlotText(line.general_line));
      attempt.SetSpecificLine(SlotText(line.specific_line));
      attempt.SetLoginName(login.login_name);
      attempt.SetPassword(login.password);
      attempt.SetLoginPrompt(login.login_prompt);
      attempt.SetPasswordPrompt(login.password_prompt);
      const int handle = net.OpenStream(&attempt);
      // A failed open (0 or below) moves on to the next free line.
      if (handle <= 0) continue;
      s.NewConnection();
      s.connection = handle;
      ConnectedSteps(s, port_name);
      // A line whose dialogue refuses is closed and dropped, and the search continues, so only a
      // logged-in line is kept.
      if (session_auth == common::kAuthOwnLogin && RunDialogue(s, attempt) != 1) {
        net.CloseStream(handle);
        s.connection = -1;
        continue;
      }
      // Only a successful attempt replaces the session's connect record. found_by_search tells
      // ConnectStream that the connected steps and dialogue have already run.
      s.connect_record = attempt;
      s.found_by_search = true;
      return;
    }
  }
}

void ConnectQen(PortSession& s, std::span<const uint8_t> record) {
  Norvane& net = *s.env.norvane;
  // A QEN mapping's port text is always "599" and names no port: the library takes the
  // server's own (announced in discovery, else configured), which an explicit port would
  // override.
  s.connect_record.ext_port[0] = s.connect_record.ext_port[1] = 0;
  // The wildcard search itself writes the QEN line number and modem control.
  if (IsWildcardMapping(record) == 1) {
    s.connection = QenWildcardConnect(record, &s.qen_line, &s.modem_control, s.connect_record, net);
  } else {
    const int check = CheckQenServer(s.connect_record, net);
    // Any check result other than the two accepted codes stops here, with the connection still at
    // -1 and the result kept in open_result.
    if (check != kLoginAccepted && check != kLoginAcceptedMarked) {
      s.open_failure = session::OpenFailure::kServerLoginRefused;
      s.open_result = check;
    } else {
      const QenLogin login = PrepareQenLogin(s.connect_record, check);
      // A terminated copy of the password stays unchanged across every retry of the open.
      const std::string password(s.connect_record.Password());
      s.connection = ConnectWithRetries(*s.env.clock, s.connect_time, [&] {
        return net.OpenQenLine(&s.connect_record, login.name, password.c_str(), &s.qen_line,
                               &s.modem_control);
      });
      if (s.connection <= 0) s.open_result = s.connection;
    }
  }
  // RepConnected is written before ConnectedSteps, which keeps the channel name already set by
  // OpenPortSession.
  if (s.connection > 0) {
    s.WriteReply(pipes::EncodeRepConnected());
    ConnectedSteps(s, s.channel_name);
  } else {
    // Zero and negative results become -1, so OpenPortSession's failure branch answers them.
    s.connection = -1;
  }
}

void ConnectStream(PortSession& s, std::span<const uint8_t> record, std::string_view port_name,
                   uint32_t open_wait_ms) {
  Norvane& net = *s.env.norvane;
  // The open wait is slept before every Telnet or Raw path, direct opens included.
  s.env.clock->SleepMs(open_wait_ms);
  if (s.connect_record.map_kind == common::kMapKindDirect) {
    s.connection = net.OpenDirect(&s.connect_record);
  } else if (IsWildcardMapping(record) == 1) {
    StreamWildcardSearch(s, port_name);
  } else {
    s.connection = ConnectWithRetries(*s.env.clock, s.connect_time,
                                      [&] { return net.OpenStream(&s.connect_record); });
  }
  // A failed connect is answered by OpenPortSession; a line found by search has already had these
  // steps.
  if (s.connection <= 0 || s.found_by_search) return;
  ConnectedSteps(s, port_name);
  if (s.connect_record.auth_flag == common::kAuthOwnLogin && RunDialogue(s, s.connect_record) != 1) {
    net.CloseStream(s.connection);
    // Setting 0 rather than -1 keeps OpenPortSession's failure branch from answering a second
    // time.
    s.connection = 0;
    s.open_failure = session::OpenFailure::kLoginRefused;
    s.AnswerOpenFailed();
  }
}

}  // namespace

void OpenPortSession(PortSession& s, std::string_view port_name) {
  // A name longer than any port's cannot have a mapping; it is refused, never cut to another.
  session::MappingRecordBytes mapping;
  uint32_t open_wait_ms = kDefaultOpenWaitMs;
  // Empty names and names longer than kChannelNameChars never reach the mapping store.
  const bool name_fits = !port_name.empty() && port_name.size() <= session::kChannelNameChars;
  const bool have_mapping = name_fits && s.env.mappings != nullptr &&
                            s.env.mappings->ReadMappingRecord(port_name, mapping);
  // Port settings are read for every name that fits, even when no mapping is found.
  if (name_fits) {
    s.channel_name.assign(port_name);
    const std::string name(port_name);
    uint32_t use_line_defaults = 0;
    ReadPortParameters(name.c_str(), &s.connect_time, &use_line_defaults);
    ReadPortOpenWait(name.c_str(), &open_wait_ms);
    s.use_line_defaults = use_line_defaults != 0;
  }
  if (!have_mapping) {
    s.open_failure = session::OpenFailure::kNoMapping;
    return s.AnswerOpenFailed();
  }
  // The copy is capped at the session's buffer, and the size kept there is what later parsing
  // reads.
  const size_t size = mapping.length < s.mapping_record.size() ? mapping.length : s.mapping_record.size();
  std::memcpy(s.mapping_record.data(), mapping.bytes.data(), size);
  s.mapping_record_size = size;
  const std::span<const uint8_t> record(s.mapping_record.data(), size);

  // A mapping that names no reachable server is answered like every other failed open, so the
  // application's open does not wait for ever.
  if (ResolveMapping(record, s.connect_record, *s.env.norvane) != 0) {
    s.open_failure = session::OpenFailure::kServerNotFound;
    return s.AnswerOpenFailed();
  }

  s.connection = -1;
  s.protocol = ProtocolOf(s.connect_record.ProtocolName());
  if (s.protocol == Protocol::kQen) {
    ConnectQen(s, record);
  } else {
    ConnectStream(s, record, port_name, open_wait_ms);
    if (s.end_requested) return;  // refused login, already answered
  }
  if (s.connection < 0) {
    // A reason set earlier, such as a refused server login, is kept.
    if (s.open_failure == session::OpenFailure::kNone) {
      // A search that found nothing has no one result to tell.
      const bool search = IsWildcardMapping(record) == 1;
      s.open_failure = search ? session::OpenFailure::kNoFreeLine : session::OpenFailure::kNoConnection;
      // A stream open's own failure result is kept only when nothing set open_result earlier; a
      // search's result is never stored.
      if (s.open_result == 0 && !search) s.open_result = s.connection;
    }
    s.AnswerOpenFailed();
  }
}

}  // namespace orvi::connect
