#pragma once
// The baseline relay: socat joining a pty of its own (a link the application opens) to a TCP
// connection on 127.0.0.1. It connects when the application opens the pty, as our chain does,
// and ends when the application closes it.

#include <cstdint>
#include <string>

#include "bench/chain/child_process.h"

namespace orvi::bench {

class SocatRelay {
 public:
  // Starts socat and waits for its link; false with `error`.
  bool Start(const std::string& socat, const std::string& link, uint16_t tcp_port,
             const std::string& log_path, std::string* error);
  pid_t pid() const { return process_.pid(); }
  // Waits for socat to end after the application closed the pty; kills it at the deadline.
  // true when it ended by itself.
  bool WaitEnd(int timeout_ms);

 private:
  ChildProcess process_;
};

}  // namespace orvi::bench
