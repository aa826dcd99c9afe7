#include "Service/session/session_open.h"

namespace orvi::session {

bool OpenPortSession(PortSession& session, std::string_view port_name) {
  // Longer names cannot be ports; they are refused rather than cut to a different name.
  if (port_name.empty() || port_name.size() > channel::kMaxPortNameChars) return false;
  session.channel_name.assign(port_name);
  MappingRecordBytes record;
  if (session.env.mappings == nullptr ||
      !session.env.mappings->ReadMappingRecord(port_name, record)) {
    return false;
  }
  return false;  // mapped, but no connection can be made yet
}

}  // namespace orvi::session
