#pragma once
// The library itself: Norvane over real sockets. Servers are found through ServerDirectory;
// Telnet and Raw lines are plain TCP; QEN lines and server requests speak the protocols of
// PROTOCOL.md. Safe to share between threads; a handle is used by one thread at a time.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "contracts/norvane.h"
#include "norvane/config.h"
#include "norvane/server_directory.h"

namespace orvi::norvane {

class NorvaneClient final : public Norvane {
 public:
  explicit NorvaneClient(NorvaneConfig config);
  ~NorvaneClient() override;

  int DiscoverIpServers(char names[kMaxServers][kServerNameSize],
                        char types[kMaxServers][kServerTypeSize]) override;
  int DiscoverIpxServers(char names[kMaxServers][kServerNameSize]) override;
  int ListIpServerLines(uint32_t address, const char* server_name, LineRecord lines[kMaxLines],
                        char protocol_text[kProtocolTextSize], int* login_needed) override;
  int ListIpxServerLines(const char* server_name, LineRecord lines[kMaxLines]) override;
  int LoginIpServer(uint32_t address, const char* server_name, const char* login_name,
                    const char* password) override;
  int LoginIpxServer(const char* server_name, const char* login_name,
                     const char* password) override;
  int ResolveIpServerName(const char* server_name, uint32_t* address) override;
  int ResolveIpxServerName(const char* server_name, uint8_t network[kIpxNetworkSize],
                           uint8_t node[kIpxNodeSize]) override;
  int ResolveAddress(uint32_t address_host_order, char name[kServerNameSize]) override;

  int OpenQenLine(const ConnectRecord* record, const char* login_name, const char* password,
                  uint8_t* line_number, uint8_t* modem_control) override;
  int CloseQenLine(int handle, uint8_t line_number) override;
  int SetQenLineFormat(int handle, uint8_t line_number, const QenLineFormat* format) override;
  int SendQen(int handle, uint8_t line_number, const uint8_t* data, uint16_t length) override;
  int ReceiveQen(int handle, uint8_t line_number, uint8_t buffer[kQenReceiveCapacity],
                 uint16_t* length, uint16_t* status) override;
  int QenModemControl(int handle, uint8_t line_number, uint8_t* modem_control,
                      int function) override;
  int PurgeQen(int handle, uint8_t line_number, int function) override;

  int OpenStream(const ConnectRecord* record) override;
  int CloseStream(int handle) override;
  int SendStream(int handle, const uint8_t* data, uint16_t length) override;
  int ReceiveStream(int handle, uint8_t* buffer, uint16_t* length) override;
  int OpenDirect(const ConnectRecord* record) override;

  int StreamFd(int handle) override;
  int QenFd(int handle) override;

 private:
  struct Connection;
  struct Target {
    Endpoint endpoint;
    bool from_directory = false;  // may be stale: forget and ask again when refused
  };

  int Add(std::shared_ptr<Connection> connection);
  std::shared_ptr<Connection> Find(int handle, bool qen);
  std::shared_ptr<Connection> Take(int handle, bool qen);

  std::optional<Target> ServerTarget(uint32_t address, const std::string& name, uint8_t kinds);
  int ServerRequest(uint32_t address, const std::string& name, uint8_t kinds,
                    const std::vector<uint8_t>& request, uint8_t reply_type,
                    std::vector<uint8_t>* reply);
  int ListLines(uint32_t address, const std::string& name, uint8_t kinds,
                LineRecord lines[kMaxLines], char protocol_text[kProtocolTextSize],
                int* login_needed);
  int Login(uint32_t address, const char* server_name, uint8_t kinds, const char* login_name,
            const char* password);
  // IPv4 address (network order) of a name: dotted text, a server's answer, the system
  // resolver; 0 when none knows it.
  uint32_t ResolveName(const std::string& name);
  std::optional<Target> QenTarget(const ConnectRecord& record);
  int OpenQenAt(const Endpoint& at, const std::vector<uint8_t>& request, uint8_t* line_number,
                uint8_t* modem_control);
  int ConnectStream(const Endpoint& at);
  // Sends what a QEN line has queued without blocking; false when the connection failed.
  static bool Flush(Connection& c);
  int QueueControl(int handle, uint8_t line_number, const std::vector<uint8_t>& frame);

  const NorvaneConfig config_;
  ServerDirectory directory_;
  std::mutex mutex_;
  std::map<int, std::shared_ptr<Connection>> connections_;  // guarded by mutex_
  int next_handle_ = 1;                                      // guarded by mutex_
};

// The library with an explicit configuration (tests, tools).
std::unique_ptr<Norvane> CreateNorvane(const NorvaneConfig& config);

}  // namespace orvi::norvane
