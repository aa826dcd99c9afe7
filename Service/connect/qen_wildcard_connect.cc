/*
 * Finds and opens a free QEN line for a wildcard mapping. QenWildcardConnect parses the mapping
 * and runs a Search over IP, IPX, or IP then IPX. Each kind's server list is discovered, extended
 * with configured servers for IP, and filtered by the mapping, and each server's free lines are
 * tried in order. For every candidate the caller's ConnectRecord is refilled, the server login is
 * checked and the line is opened. result_ carries the outcome back, -1 when nothing opened.
 */
#include "Service/connect/qen_wildcard_connect.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "Service/connect/borrow_login.h"
#include "Service/connect/configured_servers.h"
#include "Service/connect/qen_server_check.h"
#include "Service/connect/resolve_mapping.h"
#include "Service/connect/server_filters.h"
#include "Service/connect/slot_copy.h"
#include "common/ip_server_list.h"
#include "common/login_entry.h"
#include "common/mapping_record.h"
#include "contracts/norvane_types.h"

namespace orvi::connect {
namespace {

enum class Outcome { kNextServer, kDone };

class Search {
 public:
  Search(const common::MappingRecord& mapping, uint8_t* line_number, uint8_t* modem_control,
         ConnectRecord& record, Norvane& norvane)
      : mapping_(mapping),
        line_number_(line_number),
        modem_control_(modem_control),
        record_(record),
        norvane_(norvane) {
    // Copied whole, slot by slot, as the starting login strings.
    std::memcpy(login_.login_prompt, mapping.login_prompt, sizeof login_.login_prompt);
    std::memcpy(login_.password_prompt, mapping.password_prompt, sizeof login_.password_prompt);
    std::memcpy(login_.login_name, mapping.login_name, sizeof login_.login_name);
    std::memcpy(login_.password, mapping.password, sizeof login_.password);
  }

  // true when the search has ended with result_.
  bool SearchKind(int32_t kind) {
    ServerList servers{};
    if (kind == ConnectRecord::kNetworkIp) {
      servers.count = norvane_.DiscoverIpServers(servers.names, servers.types);
      // Negative counts become 0 and larger ones kMaxServers, before the configured servers are
      // appended.
      servers.count = std::clamp(servers.count, 0, static_cast<int>(kMaxServers));
      AppendConfiguredIpServers(servers);
    } else {
      servers.count = norvane_.DiscoverIpxServers(servers.names);
      servers.count = std::clamp(servers.count, 0, static_cast<int>(kMaxServers));
    }
    FilterServers(SlotText(mapping_.server_name), servers);
    for (int i = 0; i < servers.count; ++i) {
      // The first server that ends the search stops the loop; the remaining servers are not tried.
      if (SearchServer(kind, SlotText(servers.names[i])) == Outcome::kDone) return true;
    }
    return false;
  }

  int result() const { return result_; }

 private:
  Outcome SearchServer(int32_t kind, std::string_view name) {
    const SlotCopy<kServerNameSize> server(name);
    // Each server's own answer: a server listed without a protocol text must not inherit the
    // one of the server before it.
    char protocol[kProtocolTextSize] = {};
    int login_needed = 0;
    LineTable table{};
    if (kind == ConnectRecord::kNetworkIp) {
      uint32_t address = 0;
      common::LookupIpServerAddress(server.c_str(), &address);
      table.count = norvane_.ListIpServerLines(address, server.c_str(), table.lines, protocol,
                                              &login_needed);
    } else {
      table.count = norvane_.ListIpxServerLines(server.c_str(), table.lines);
    }
    // The clamp keeps the line loop inside the table.
    table.count = std::clamp(table.count, 0, static_cast<int>(kMaxLines));
    FilterLines(SlotText(mapping_.general_line), SlotText(mapping_.specific_line), table);

    const std::string_view protocol_text = SlotText(protocol);
    // For non-DADI servers the auth flag becomes '0' when a login is needed, else '1'. A DADI
    // server leaves the flag unchanged, so it keeps what an earlier server set.
    if (protocol_text != kServerTypeDadi) record_.auth_flag = login_needed == 1 ? '0' : '1';

    for (int i = 0; i < table.count; ++i) {
      const LineRecord& line = table.lines[i];
      if (!line.Free()) continue;
      // Borrowed strings replace login_ and stay in force for later lines and servers.
      if (mapping_.auth_flag == common::kAuthNoDialogue) BorrowLogin(line, login_);
      FillRecord(kind, server, line);
      // For a VORI server only the first free line fills the record, and the search moves to the
      // next server without a check or an open.
      if (protocol_text == kServerTypeVori) return Outcome::kNextServer;

      const int check = CheckQenServer(record_, norvane_);
      // A refused check ends the whole search with -1, not only this server.
      if (check != kLoginAccepted && check != kLoginAcceptedMarked) {
        result_ = -1;
        return Outcome::kDone;
      }
      const QenLogin qen_login = PrepareQenLogin(record_, check);
      const SlotCopy<sizeof record_.password> password(record_.Password());
      const int opened = norvane_.OpenQenLine(&record_, qen_login.name, password.c_str(),
                                              line_number_, modem_control_);
      // Any non-zero open result, negative ones included, ends the search; 0 tries the next free
      // line.
      if (opened != 0) {
        result_ = opened;
        return Outcome::kDone;
      }
    }
    return Outcome::kNextServer;
  }

  void FillRecord(int32_t kind, const SlotCopy<kServerNameSize>& server, const LineRecord& line) {
    record_.network_kind = kind;
    // The address and node are cleared so that a previous server's values cannot carry over.
    record_.address = 0;
    std::memset(record_.node, 0, sizeof record_.node);
    if (kind == ConnectRecord::kNetworkIp) {
      // The configured address is used; on a non-zero return the library resolves the name
      // instead.
      if (common::LookupIpServerAddress(server.c_str(), &record_.address) != 0) {
        norvane_.ResolveIpServerName(server.c_str(), &record_.address);
      }
    } else {
      // IPX resolution writes the record's network and node.
      norvane_.ResolveIpxServerName(server.c_str(), record_.IpxNetwork(), record_.node);
    }
    record_.SetGeneralLine(SlotText(line.general_line));
    record_.SetSpecificLine(SlotText(line.specific_line));
    record_.SetServerName(server.c_str());
    record_.SetLoginName(SlotText(login_.login_name));
    record_.SetPassword(SlotText(login_.password));
    record_.SetLoginPrompt(SlotText(login_.login_prompt));
    record_.SetPasswordPrompt(SlotText(login_.password_prompt));
  }

  const common::MappingRecord& mapping_;
  uint8_t* line_number_;
  uint8_t* modem_control_;
  ConnectRecord& record_;
  Norvane& norvane_;
  // The login strings in force: the mapping's own, or the last ones borrowed.
  common::LoginEntry login_;
  // Remains -1 until a refusal or an open sets it.
  int result_ = -1;
};

}  // namespace

int QenWildcardConnect(std::span<const uint8_t> mapping_record, uint8_t* line_number,
                       uint8_t* modem_control, ConnectRecord& record, Norvane& norvane) {
  common::MappingRecord mapping;
  common::ParseMappingRecord(mapping_record, common::kMappingWildcardScanBytes,
                             common::MappingReader::kService, &mapping);
  // Direct mappings are refused with -1.
  if (mapping.map_kind == common::kMapKindDirect) return -1;

  Search search(mapping, line_number, modem_control, record, norvane);
  switch (NetworkKindOf(SlotText(mapping.network))) {
    case ConnectRecord::kNetworkIp:
      search.SearchKind(ConnectRecord::kNetworkIp);
      break;
    case ConnectRecord::kNetworkIpx:
      search.SearchKind(ConnectRecord::kNetworkIpx);
      break;
    case ConnectRecord::kNetworkAny:
      // IPX is searched only when the IP search did not end.
      if (!search.SearchKind(ConnectRecord::kNetworkIp)) {
        search.SearchKind(ConnectRecord::kNetworkIpx);
      }
      break;
    // Unknown network kinds search nothing and return -1.
    default:
      break;
  }
  return search.result();
}

}  // namespace orvi::connect
