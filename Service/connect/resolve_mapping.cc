/*
 * Fills a ConnectRecord from a mapping record's parsed elements and, for a non-wildcard IP or IPX
 * mapping, resolves the server name to an address. ResolveMapping zeroes the record, parses it
 * with ParseMappingRecord and copies the elements with FillRecord. It then returns early for an
 * empty server name, a wildcard mapping (IsWildcardMapping) or a direct mapping, before any
 * address lookup. IP names are tried in the IP server list first, then by the library; IPX names
 * go only to the library.
 */
#include "Service/connect/resolve_mapping.h"

#include "Service/connect/slot_copy.h"
#include "common/field_splitter.h"
#include "common/ip_server_list.h"
#include "common/mapping_record.h"

namespace orvi::connect {
namespace {

// Size of each buffer that receives one of the three elements checked for '?'.
constexpr size_t kWildcardElementSize = 50;
// The general and specific line names follow directly, at the next two indices.
constexpr size_t kServerNameElement = 9;

// 1..65535 in at most five decimal digits.
bool IsPortNumber(std::string_view text) {
  // Five digits keep the uint32_t accumulation far from overflow; "65536" passes this length check
  // and then fails the range check.
  if (text.empty() || text.size() > 5) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

void SetPort(ConnectRecord& record, std::string_view text) {
  // When the call is skipped, port_text stays as the zeroing in ResolveMapping left it.
  if (text.size() < sizeof record.port_text || IsPortNumber(text)) record.SetPortText(text);
}

void FillRecord(const common::MappingRecord& m, ConnectRecord& record) {
  record.network_kind = NetworkKindOf(SlotText(m.network));
  record.SetProtocolName(SlotText(m.protocol));
  SetPort(record, SlotText(m.port_number));
  record.auth_flag = m.auth_flag;
  record.map_kind = m.map_kind;
  record.SetServerName(SlotText(m.server_name));
  // A direct mapping's record keeps its line names zeroed.
  if (m.map_kind != common::kMapKindDirect) {
    record.SetGeneralLine(SlotText(m.general_line));
    record.SetSpecificLine(SlotText(m.specific_line));
  }
  record.SetLoginName(SlotText(m.login_name));
  record.SetPassword(SlotText(m.password));
  record.SetLoginPrompt(SlotText(m.login_prompt));
  record.SetPasswordPrompt(SlotText(m.password_prompt));
}

}  // namespace

int32_t NetworkKindOf(std::string_view network) {
  if (network == common::kNetworkIp) return ConnectRecord::kNetworkIp;
  if (network == common::kNetworkIpx) return ConnectRecord::kNetworkIpx;
  if (network == common::kNetworkAny) return ConnectRecord::kNetworkAny;
  return 0;
}

int ResolveMapping(std::span<const uint8_t> mapping_record, ConnectRecord& record,
                   Norvane& norvane) {
  // Zeroing first means any slot FillRecord skips, such as the line names of a direct mapping or a
  // rejected port, reaches the library empty.
  record = ZeroConnectRecord();
  common::MappingRecord m;
  common::ParseMappingRecord(mapping_record, common::kMappingRecordScanBytes,
                             common::MappingReader::kService, &m);
  FillRecord(m, record);

  // This check comes before the wildcard check, so a mapping with '?' only in its line names still
  // needs a non-empty server name.
  if (record.ServerName().empty()) return -1;
  if (IsWildcardMapping(mapping_record) == 1) return 0;
  if (record.map_kind == common::kMapKindDirect) return 0;

  // The copy gives the C-string lookups a terminated name even when the server_name slot is full.
  const SlotCopy<sizeof record.server_name> server(record.ServerName());
  switch (record.network_kind) {
    case ConnectRecord::kNetworkIp: {
      uint32_t address = 0;
      // A hit in the list sets the address and skips the library's name lookup.
      if (common::LookupIpServerAddress(server.c_str(), &address) == 0) {
        record.address = address;
        return 0;
      }
      // The library writes straight into record.address; any nonzero status becomes -1.
      return norvane.ResolveIpServerName(server.c_str(), &record.address) == 0 ? 0 : -1;
    }
    case ConnectRecord::kNetworkIpx:
      return norvane.ResolveIpxServerName(server.c_str(), record.IpxNetwork(), record.node) == 0
                 ? 0
                 : -1;
    default:
      // "ANY" serves only wildcard mappings.
      return -1;
  }
}

// Only the three checked slots get buffers; every other slot stays zero-initialized.
int IsWildcardMapping(std::span<const uint8_t> mapping_record) {
  char elements[3][kWildcardElementSize] = {};
  common::FieldSlot slots[common::kMappingRecordElements] = {};
  for (size_t i = 0; i < 3; ++i) {
    slots[kServerNameElement + i] = common::TextSlot(elements[i]);
  }
  common::SplitFields(mapping_record, common::kMappingWildcardScanBytes, slots);
  for (const auto& element : elements) {
    // A '?' anywhere in any of the three names, e.g. "SRV?" as the server name, makes the mapping
    // a wildcard.
    if (SlotText(element).find('?') != std::string_view::npos) return 1;
  }
  return -1;
}

}  // namespace orvi::connect
