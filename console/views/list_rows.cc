/*
 * Builds the columns and rows the right-hand list shows for each tree selection, as plain value
 * structs that hold no UI state. The two folder fills are fixed. The line fill comes from a
 * server's line records, with the reported count clamped to the records actually passed. Port rows
 * come from a mapping record or from its absence, and the address helpers turn IPv4 and IPX
 * addresses into text. Every fixed-size character field goes through FieldText, so a field without
 * a NUL is read only up to its own end.
 */
#include "console/views/list_rows.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace orvi::console {

ListFill TopRootFolders() {
  ListFill fill;
  fill.content = ListContent::kFolders;
  fill.columns = {{"      Name", 125}};
  fill.rows = {{{kAgServersText}, ListImage::kAgServers},
               {{kVirtualPortsText}, ListImage::kVirtualPorts}};
  return fill;
}

ListFill AgServersFolders() {
  ListFill fill;
  fill.content = ListContent::kFolders;
  fill.columns = {{"AG Servers", 125}};
  fill.rows = {{{kIpxServersText}, ListImage::kIpxServers},
               {{kIpServersText}, ListImage::kIpServers}};
  return fill;
}

std::string FieldText(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

ListFill LineListFill(std::span<const LineRecord> lines, int count, std::string_view protocol_text,
                  int login_needed) {
  ListFill fill;
  fill.content = ListContent::kLines;
  fill.columns = {{"Specific Name", 125}, {"General Name", 125}, {"Line State", 100}};
  // The comparison is exact: a protocol text that differs from kServerTypeDadi in case or trailing
  // spaces keeps the fourth column. Each row then gets four cells, so the rows always match the
  // header count.
  const bool show_auth = protocol_text != kServerTypeDadi;
  if (show_auth) fill.columns.push_back({"Authentication", 100});
  // A negative or zero count gives no rows, and a count larger than the span is cut to the span.
  // For example, a count of 7 over 5 records gives 5 rows, and a count of 3 gives 3 rows.
  const size_t n = count <= 0 ? 0 : std::min(static_cast<size_t>(count), lines.size());
  for (size_t i = 0; i < n; ++i) {
    const LineRecord& line = lines[i];
    ListRow row;
    // The console reads 14 characters of the specific name: the field's last byte is never shown.
    row.columns.push_back(FieldText(line.specific_line, sizeof line.specific_line - 1));
    row.columns.push_back(FieldText(line.general_line));
    row.columns.push_back(line.Free() ? "FREE" : "BUSY");
    // Only the value 1 reads "Enable"; 0, 2 or -1 all read "Disable". The value belongs to the
    // server, so every row shows the same text.
    if (show_auth) row.columns.push_back(login_needed == 1 ? "Enable" : "Disable");
    // The image follows the same test as the state text, so "FREE" rows always carry kFreeOrMapped
    // and "BUSY" rows kBusyOrUnmapped.
    row.image = line.Free() ? ListImage::kFreeOrMapped : ListImage::kBusyOrUnmapped;
    fill.rows.push_back(std::move(row));
  }
  return fill;
}

std::vector<ListColumn> PortColumns() {
  return {{"Virtual Port Name", 100}, {"Discovery", 100}, {"Server Name", 100},
          {"Specific Name", 100},     {"General Name", 100}, {"Protocol", 100},
          {"Mode", 100},              {"Port Number", 100}};
}

ListRow PortRow(std::string_view port_name, const common::MappingRecord* mapping) {
  ListRow row;
  // All eight cells are created up front, matching PortColumns, so an unmapped port still has a
  // full row with only its name filled.
  row.columns.assign(8, std::string());
  row.columns[0] = std::string(port_name);
  if (mapping == nullptr) {
    row.image = ListImage::kBusyOrUnmapped;
    return row;
  }
  row.image = ListImage::kFreeOrMapped;
  const bool direct = mapping->map_kind == common::kMapKindDirect;
  row.columns[1] = direct ? "Direct" : "Auto-Discovery (QEN)";
  row.columns[2] = FieldText(mapping->server_name);
  // Direct mappings leave the line-name cells as "NA"; only discovery mappings show the record's
  // specific and general names.
  row.columns[3] = direct ? "NA" : FieldText(mapping->specific_line);
  row.columns[4] = direct ? "NA" : FieldText(mapping->general_line);
  const std::string network = FieldText(mapping->network);
  // A network text other than the three known values leaves column 5 empty instead of showing the
  // raw field.
  if (network == common::kNetworkIp || network == common::kNetworkIpx ||
      network == common::kNetworkAny) {
    row.columns[5] = network;
  }
  row.columns[6] = FieldText(mapping->protocol);
  row.columns[7] = FieldText(mapping->port_number);
  return row;
}

std::vector<ListColumn> IpServerColumns() {
  return {{"ServerName", 125}, {"IP Address", 125}, {"Type", 125}, {"Model", 125}};
}

std::vector<ListColumn> IpxServerColumns() {
  return {{"Server Name", 125}, {"IPX Address", 200}, {"Type", 125}};
}

std::string DottedNetworkText(uint32_t address_net) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = address_net;
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

std::string IpxAddressText(const uint8_t network[kIpxNetworkSize],
                           const uint8_t node[kIpxNodeSize]) {
  // The full text is 8 hex digits, " . " and 17 characters of node, 28 in all plus the NUL, so 48
  // bytes leave room. For example, network 00 00 00 2A with node 00:A0:24:01:02:03 gives "0000002A
  // . 00:A0:24:01:02:03".
  char text[48] = {};
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X . %02X:%02X:%02X:%02X:%02X:%02X", network[0],
                network[1], network[2], network[3], node[0], node[1], node[2], node[3], node[4],
                node[5]);
  return text;
}

}  // namespace orvi::console
