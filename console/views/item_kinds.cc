/*
 * Gives each tree and list image the words that serve as its item's accessible description, so the
 * state an icon shows can also be read as text.
 */
#include "console/views/item_kinds.h"

namespace orvi::console {

std::string_view TreeImageDescription(TreeImage image) {
  switch (image) {
    case TreeImage::kTopRoot: return "computer";
    case TreeImage::kAgServers: return "server folder";
    case TreeImage::kVirtualPorts: return "virtual port";
    case TreeImage::kIpxServers: return "IPX server folder";
    case TreeImage::kIpServers: return "IP server folder";
    case TreeImage::kServerFound: return "server: no login result yet";
    case TreeImage::kServerLoggedIn: return "server: logged in";
    case TreeImage::kServerLoginFailed: return "server: login failed";
    case TreeImage::kServerNoLogin: return "server: no login needed";
  }
  // An image value outside the enum has an empty description.
  return "";
}

std::string_view ListImageDescription(ListImage image, ListContent content) {
  switch (image) {
    // List images 0 and 1 change meaning with the content: for ports they read "mapped" and "not
    // mapped", for any other content "free" and "busy".
    case ListImage::kFreeOrMapped: return content == ListContent::kPorts ? "mapped" : "free";
    case ListImage::kBusyOrUnmapped: return content == ListContent::kPorts ? "not mapped" : "busy";
    case ListImage::kServer: return "server";
    case ListImage::kAgServers: return "server folder";
    case ListImage::kVirtualPorts: return "virtual port folder";
    case ListImage::kIpxServers: return "IPX server folder";
    case ListImage::kIpServers: return "IP server folder";
    case ListImage::kNoDrop: return "no drop";
  }
  return "";
}

}  // namespace orvi::console
