#pragma once
// What the list shows for each selection: its columns and rows, built from the library's line
// records, the store's mapping records and the server lists. Pure; the tree puts them into the
// list.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/mapping_record.h"
#include "console/views/item_kinds.h"
#include "contracts/norvane_types.h"

namespace orvi::console {

struct ListColumn {
  std::string header;
  int width = 100;
};

struct ListRow {
  std::vector<std::string> columns;  // column 0 is the row's name
  ListImage image = ListImage::kServer;
};

struct ListFill {
  ListContent content = ListContent::kNone;
  std::vector<ListColumn> columns;
  std::vector<ListRow> rows;
};

// The top root's and "AG Servers"' folder lists.
ListFill TopRootFolders();
ListFill AgServersFolders();

// A server's lines. The count comes from the library and is trusted only up to the records it can
// have written; names are read within their fields even when a record fills a field to its end.
// The "Authentication" column is left out when the protocol text is exactly "DADI".
ListFill LineListFill(std::span<const LineRecord> lines, int count, std::string_view protocol_text,
                  int login_needed);

// The port list's columns, and one port's row: `mapping` is null when the port has no record.
std::vector<ListColumn> PortColumns();
ListRow PortRow(std::string_view port_name, const common::MappingRecord* mapping);

// "IP Servers" and "IPX Servers" lists.
std::vector<ListColumn> IpServerColumns();
std::vector<ListColumn> IpxServerColumns();

// Text of a fixed-size field: up to its first NUL or its end.
std::string FieldText(const char* field, size_t size);
template <size_t N>
std::string FieldText(const char (&field)[N]) { return FieldText(field, N); }

// Address texts.
std::string DottedNetworkText(uint32_t address_net);
// "%02x%02x%02x%02x . %02x:%02x:%02x:%02x:%02x:%02x", upper-cased.
std::string IpxAddressText(const uint8_t network[kIpxNetworkSize],
                           const uint8_t node[kIpxNodeSize]);

}  // namespace orvi::console
