#pragma once
// What a tree item or a list row is, and the images both views draw. Items carry no data of their
// own: a tree item's kind follows from its place under the fixed items. Pure.

#include <string_view>

namespace orvi::console {

enum class TreeItemKind {
  kNone,
  kTopRoot,          // "ORVI for Windows 2000"
  kAgServers,        // "AG Servers"
  kIpServersFolder,  // "IP Servers"
  kIpxServersFolder, // "IPX Servers"
  kVirtualPorts,     // "Virtual Ports"
  kIpServer,         // a child of "IP Servers"
  kIpxServer,        // a child of "IPX Servers"
  kPort,             // a child of "Virtual Ports"
};

inline constexpr char kTopRootText[] = "ORVI for Windows 2000";
inline constexpr char kAgServersText[] = "AG Servers";
inline constexpr char kVirtualPortsText[] = "Virtual Ports";
inline constexpr char kIpxServersText[] = "IPX Servers";
inline constexpr char kIpServersText[] = "IP Servers";

// Server kinds as the login job, the drag state and the dialogs pass them.
inline constexpr int kServerKindIp = 1;
inline constexpr int kServerKindIpx = 2;

// What a dragged line carries (its specific name); the rest is in the frame's drag state.
inline constexpr char kLineMimeType[] = "application/x-orvi2000-line";

// Tree images.
enum class TreeImage {
  kTopRoot = 0,
  kAgServers = 1,
  kVirtualPorts = 2,  // also every port
  kIpxServers = 3,
  kIpServers = 4,
  kServerFound = 5,
  kServerLoggedIn = 6,
  kServerLoginFailed = 7,
  kServerNoLogin = 8,  // type "VORI", or the Login dialog found no login needed
};

// List images.
enum class ListImage {
  kFreeOrMapped = 0,
  kBusyOrUnmapped = 1,
  kServer = 2,
  kAgServers = 3,
  kVirtualPorts = 4,
  kIpxServers = 5,
  kIpServers = 6,
  kNoDrop = 7,
};

// The state an image shows, as words: the item's accessible description, so screen readers and
// tests read what the icon shows.
std::string_view TreeImageDescription(TreeImage image);
// Lines and ports share images 0 and 1 but not their meaning.
enum class ListContent { kNone, kFolders, kIpServers, kIpxServers, kLines, kPorts };
std::string_view ListImageDescription(ListImage image, ListContent content);

}  // namespace orvi::console
