#pragma once
// A message box that a rule of the port dialogs asks for; the dialog shows them in order.

#include <string>

#include "console/ui/message_boxes.h"

namespace orvi::console {

struct ShownMessage {
  std::string text;
  MessageIcon icon = MessageIcon::kNone;
  bool operator==(const ShownMessage&) const = default;
};

}  // namespace orvi::console
