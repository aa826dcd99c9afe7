#pragma once
// The list's content while "IP Servers" or "IPX Servers" is selected: configured servers from the
// store, then what a fresh discovery reports. UI thread only.

namespace orvi::console {

class MainFrame;

void ShowIpServerList(MainFrame& frame);
void ShowIpxServerList(MainFrame& frame);

}  // namespace orvi::console
