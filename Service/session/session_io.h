#pragma once
// Writing to the driver's sockets. Writes never raise SIGPIPE; a write to a non-blocking socket
// whose buffer is full waits for room rather than dropping bytes.

#include <cstdint>
#include <span>

#include "Service/pipes/replies.h"

namespace orvi::session {

// True when every byte was written; false when the driver's side is gone, or when `stop_fd`
// (an event, -1 for none) is set while waiting for room.
bool WriteAll(int fd, std::span<const uint8_t> bytes, int stop_fd = -1);

inline bool WriteReply(int fd, const pipes::ReplyBytes& reply) {
  return WriteAll(fd, reply.span());
}

}  // namespace orvi::session
