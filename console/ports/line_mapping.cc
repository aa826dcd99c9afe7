/*
 * Turns a line row and the server's saved login into a mapping record, and stores it under a port
 * name. It also picks the protocol radio the Map To Port dialog opens with. WriteLineMapping reads
 * the login, then hands the built record to WriteMappingRecord in one call.
 */
#include "console/ports/line_mapping.h"

#include "common/login_store.h"
#include "common/mapping_record_store.h"
#include "common/unset_marker.h"

namespace orvi::console {

common::MappingRecord BuildLineMapping(const std::string& port_number, const std::string& protocol,
                                       const LineToMap& line, const common::LoginEntry& login) {
  common::MappingRecord r;
  // Any network value other than IPX or Any is written as IP, including values outside the three
  // constants.
  const char* network = line.network == kLineNetworkIpx   ? common::kNetworkIpx
                        : line.network == kLineNetworkAny ? common::kNetworkAny
                                                          : common::kNetworkIp;
  common::SetField(r.network, network);
  common::SetField(r.protocol, protocol);
  common::SetField(r.port_number, port_number);
  // Only the exact text "Enable" gives the own-login flag; "Disable" and an empty text both give
  // no dialogue.
  r.auth_flag = line.authentication == kAuthenticationEnabled ? common::kAuthOwnLogin
                                                              : common::kAuthNoDialogue;
  // StoredText puts the long unset marker in place of an empty login text.
  common::SetField(r.login_prompt, common::StoredText(login.login_prompt, common::kUnsetTextLong));
  common::SetField(r.password_prompt,
                   common::StoredText(login.password_prompt, common::kUnsetTextLong));
  common::SetField(r.login_name, common::StoredText(login.login_name, common::kUnsetTextLong));
  common::SetField(r.password, common::StoredText(login.password, common::kUnsetTextLong));
  // The map kind depends on whether the row has any authentication text, not on its value, so
  // "Disable" also gives kind 0.
  r.map_kind = line.authentication.empty() ? common::kMapKindLine1 : common::kMapKindLine0;
  common::SetField(r.server_name, line.server_name);
  common::SetField(r.general_line, line.general_name);
  common::SetField(r.specific_line, line.specific_name);
  return r;
}

reg::Result WriteLineMapping(const std::string& port_name, const std::string& protocol,
                             const std::string& port_number, const LineToMap& line) {
  common::LoginEntry login;
  common::GetServerLogin(line.server_name.c_str(), &login, common::kConsoleServerLogin);
  return common::WriteMappingRecord(port_name.c_str(),
                                    BuildLineMapping(port_number, protocol, line, login));
}

MapProtocolStart MapToPortProtocolStart(const LineToMap& line, char kind) {
  MapProtocolStart start;
  // IPX lines keep the default start (QEN checked and enabled, port field off), even when they
  // carry an authentication text.
  if (line.network == kLineNetworkIpx) return start;
  // Example: an IP line with empty authentication and kind '1' keeps the QEN start. The same line
  // with kind '0' gets Telnet with the port field on.
  if (!line.authentication.empty() || kind == '0') {
    start.qen_enabled = false;
    start.selected = MapProtocolStart::Radio::kTelnet;
    start.port_field_enabled = true;
  }
  return start;
}

}  // namespace orvi::console
