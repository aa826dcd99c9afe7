#pragma once
// The images of the tree, the list and the toolbars: drawn here, our own artwork. States that
// differ (free/busy, logged in/failed) differ in colour and in shape.

#include <QIcon>

#include "console/views/context_menus.h"
#include "console/views/item_kinds.h"

namespace orvi::console {

QIcon TreeIcon(TreeImage image);
QIcon ListIcon(ListImage image);
QIcon CommandIcon(Command command);

}  // namespace orvi::console
