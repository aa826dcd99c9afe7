/*
 * Builds the list's rows for the IP or IPX node. For IP, configured entries from the store come
 * first and then each discovered server; for IPX, only discovered servers are listed. Each
 * discovery also records its count and the reported names in the frame's search, so the address
 * cache later resolves only those names. The list is filled once, at the end.
 */
#include "console/servers/server_list.h"

#include "common/ip_server_list.h"
#include "console/app/main_frame.h"
#include "console/servers/search.h"
#include "console/servers/search_plan.h"
#include "console/ui/message_boxes.h"
#include "console/views/line_list.h"
#include "console/views/list_rows.h"

namespace orvi::console {

void ShowIpServerList(MainFrame& frame) {
  ListFill fill;
  fill.content = ListContent::kIpServers;
  fill.columns = IpServerColumns();
  common::EnumIpServerEntries(common::kConsoleIpServerList, [&fill](const common::IpServerEntry& e) {
    fill.rows.push_back({{e.name, FieldText(e.text.address), "IP", FieldText(e.text.protocol)},
                         ListImage::kServer});
    // Returning true keeps the enumeration going over every entry.
    return true;
  });
  Norvane& net = frame.Services().norvane;
  // Zeroed so that any slot the library leaves unwritten reads as an empty name.
  char names[kMaxServers][kServerNameSize] = {};
  char types[kMaxServers][kServerTypeSize] = {};
  const int count = net.DiscoverIpServers(names, types);
  frame.Search().SetIpCount(count);
  for (const DiscoveredServer& s : ReadDiscovered(names, types, count)) {
    // The name is recorded before the duplicate check, so even a duplicate stays resolvable
    // through the cache.
    frame.Search().Addresses().AddDiscoveredIp(s.name);
    bool duplicate = false;
    // Compares against every row so far, configured and earlier discovered alike; a duplicate gets
    // a message and no second row.
    for (const ListRow& row : fill.rows) duplicate = duplicate || row.columns[0] == s.name;
    if (duplicate) {
      frame.Services().boxes.Show(&frame, DuplicateServerMessage(s.name), "", MessageButtons::kOk,
                                  MessageIcon::kNone);
      continue;
    }
    // A name the cache cannot resolve falls back to address 0.
    const uint32_t address = frame.Search().Addresses().IpAddress(net, s.name).value_or(0);
    fill.rows.push_back({{s.name, DottedNetworkText(address), "IP", s.type}, ListImage::kServer});
  }
  frame.List()->Fill(fill);
}

void ShowIpxServerList(MainFrame& frame) {
  ListFill fill;
  fill.content = ListContent::kIpxServers;
  fill.columns = IpxServerColumns();
  Norvane& net = frame.Services().norvane;
  char names[kMaxServers][kServerNameSize] = {};
  const int count = net.DiscoverIpxServers(names);
  frame.Search().SetIpxCount(count);
  for (const DiscoveredServer& s : ReadDiscovered(names, nullptr, count)) {
    frame.Search().Addresses().AddDiscoveredIpx(s.name);
    // Without an address from the cache, the address column stays empty.
    auto address = frame.Search().Addresses().IpxAddressOf(net, s.name);
    fill.rows.push_back({{s.name, address ? IpxAddressText(address->network, address->node) : "",
                          "IPX"},
                         ListImage::kServer});
  }
  frame.List()->Fill(fill);
}

}  // namespace orvi::console
