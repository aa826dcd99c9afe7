#pragma once
// The network library with every call failing: a base for test stand-ins that carry only the
// calls under test.

#include <cstdint>

#include "contracts/norvane.h"

namespace orvi::telnet::test {

// Parameters are unnamed because no body reads them. Out-parameters such as name arrays, line
// records and lengths are never written, so a caller that reads one after a failed call sees
// whatever it held before.
class NorvaneStub : public Norvane {
 public:
  int DiscoverIpServers(char[kMaxServers][kServerNameSize],
                        char[kMaxServers][kServerTypeSize]) override { return -1; }
  int DiscoverIpxServers(char[kMaxServers][kServerNameSize]) override { return -1; }
  int ListIpServerLines(uint32_t, const char*, LineRecord[kMaxLines], char[kProtocolTextSize],
                        int*) override { return -1; }
  int ListIpxServerLines(const char*, LineRecord[kMaxLines]) override { return -1; }
  int LoginIpServer(uint32_t, const char*, const char*, const char*) override { return -1; }
  int LoginIpxServer(const char*, const char*, const char*) override { return -1; }
  int ResolveIpServerName(const char*, uint32_t*) override { return -1; }
  int ResolveIpxServerName(const char*, uint8_t[kIpxNetworkSize],
                           uint8_t[kIpxNodeSize]) override { return -1; }
  int ResolveAddress(uint32_t, char[kServerNameSize]) override { return -1; }
  int OpenQenLine(const ConnectRecord*, const char*, const char*, uint8_t*,
                  uint8_t*) override { return -1; }
  int CloseQenLine(int, uint8_t) override { return -1; }
  int SetQenLineFormat(int, uint8_t, const QenLineFormat*) override { return -1; }
  int SendQen(int, uint8_t, const uint8_t*, uint16_t) override { return -1; }
  int ReceiveQen(int, uint8_t, uint8_t[kQenReceiveCapacity], uint16_t*,
                 uint16_t*) override { return -1; }
  int QenModemControl(int, uint8_t, uint8_t*, int) override { return -1; }
  int PurgeQen(int, uint8_t, int) override { return -1; }
  int OpenStream(const ConnectRecord*) override { return -1; }
  int CloseStream(int) override { return -1; }
  int SendStream(int, const uint8_t*, uint16_t) override { return -1; }
  int ReceiveStream(int, uint8_t*, uint16_t*) override { return -1; }
  int OpenDirect(const ConnectRecord*) override { return -1; }
  // The descriptor queries fail like the rest, so this stub gives a test no descriptor to poll.
  int StreamFd(int) override { return -1; }
  int QenFd(int) override { return -1; }
};

}  // namespace orvi::telnet::test
