#include "bench/harness/socat_relay.h"

#include "bench/chain/app_port.h"

namespace orvi::bench {

bool SocatRelay::Start(const std::string& socat, const std::string& link, uint16_t tcp_port,
                       const std::string& log_path, std::string* error) {
  // wait-slave: connect only once the application opens the pty (checked every 10 ms);
  // rawer: no line discipline on socat's side; nodelay: as our network library sets it.
  const std::vector<std::string> args{
      "PTY,link=" + link + ",rawer,wait-slave,pty-interval=0.01",
      "TCP:127.0.0.1:" + std::to_string(tcp_port) + ",nodelay"};
  ChildProcess::Options o;
  o.stderr_path = log_path;
  if (!process_.Start(socat, args, o)) {
    *error = "cannot start socat";
    return false;
  }
  if (!WaitForPath(link, 10000)) {
    *error = "socat made no pty link (" + DescribeStatus(process_.Wait(0)) + ")";
    return false;
  }
  return true;
}

bool SocatRelay::WaitEnd(int timeout_ms) {
  if (!process_.Started()) return true;
  if (process_.Wait(timeout_ms) != -1) return true;
  process_.Kill();
  return false;
}

}  // namespace orvi::bench
