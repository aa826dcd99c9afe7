#pragma once
// Norvane: the network library both programs call. One method per call of the library, named
// by its role; arguments in the library's order with its buffer sizes. Every result is an int;
// nothing throws.
//
// Addresses passed as uint32_t are in network byte order (as inet_addr gives them), except for
// ResolveAddress, which takes the address control's form (first octet most significant).
//
// Threads: one instance may be called from several threads at once (console login workers,
// one session thread per port). A connection handle belongs to the thread that opened it;
// calls on one handle must not run concurrently.

#include <cstdint>
#include <memory>

#include "contracts/connect_record.h"
#include "contracts/norvane_types.h"

namespace orvi {

class Norvane {
 public:
  virtual ~Norvane() = default;

  // --- servers ---
  // Fills up to 16 names and their types ("DADI", "VORI" or empty); returns the count.
  virtual int DiscoverIpServers(char names[kMaxServers][kServerNameSize],
                                char types[kMaxServers][kServerTypeSize]) = 0;
  virtual int DiscoverIpxServers(char names[kMaxServers][kServerNameSize]) = 0;

  // Fills up to 64 line records; returns the record count, -1 on failure. protocol_text gets
  // the server's type (8 bytes), login_needed 1 when the server's lines ask for a login.
  virtual int ListIpServerLines(uint32_t address, const char* server_name,
                                LineRecord lines[kMaxLines], char protocol_text[kProtocolTextSize],
                                int* login_needed) = 0;
  virtual int ListIpxServerLines(const char* server_name, LineRecord lines[kMaxLines]) = 0;

  // 16 or 17 accepted, 14 invalid user name, 15 invalid password, -1 communications error.
  virtual int LoginIpServer(uint32_t address, const char* server_name, const char* login_name,
                            const char* password) = 0;
  virtual int LoginIpxServer(const char* server_name, const char* login_name,
                             const char* password) = 0;

  // 0 found (address / network and node filled), -1 not found.
  virtual int ResolveIpServerName(const char* server_name, uint32_t* address) = 0;
  virtual int ResolveIpxServerName(const char* server_name, uint8_t network[kIpxNetworkSize],
                                   uint8_t node[kIpxNodeSize]) = 0;
  // 1 or more found (name filled, 48 bytes), 0 or less not found.
  virtual int ResolveAddress(uint32_t address_host_order, char name[kServerNameSize]) = 0;

  // --- QEN lines ---
  // Handle above 0 on success; -22 line busy or server unreachable for now; 0 the server has no
  // such line; -1 failure (login refused, communications error). login_name may start with the
  // mark byte 0x80.
  virtual int OpenQenLine(const ConnectRecord* record, const char* login_name,
                          const char* password, uint8_t* line_number, uint8_t* modem_control) = 0;
  virtual int CloseQenLine(int handle, uint8_t line_number) = 0;
  virtual int SetQenLineFormat(int handle, uint8_t line_number, const QenLineFormat* format) = 0;
  // Bytes accepted (0 when the connection cannot take more now), -1 failure. Never blocks.
  virtual int SendQen(int handle, uint8_t line_number, const uint8_t* data, uint16_t length) = 0;
  // *length in: capacity (at most 1024 used); out: bytes delivered. Returns the byte count
  // (above 0), 0 when nothing is pending, or an event code (-8 to -12, -23 to -25, -1);
  // *status gets the modem-status change word for -25, else 0. Never blocks.
  virtual int ReceiveQen(int handle, uint8_t line_number, uint8_t buffer[kQenReceiveCapacity],
                         uint16_t* length, uint16_t* status) = 0;
  // function: 26 DTR on, 27 DTR off, 28 RTS on, 29 RTS off; *modem_control comes back as the
  // line's modem-control state.
  virtual int QenModemControl(int handle, uint8_t line_number, uint8_t* modem_control,
                              int function) = 0;
  // function: 30 purge the server's transmit buffer, 31 its receive buffer.
  virtual int PurgeQen(int handle, uint8_t line_number, int function) = 0;

  // --- streams (Telnet and Raw lines: plain TCP) ---
  // Handle above 0; -22 refused or busy, try later; -1 failure. The connect time is bounded.
  virtual int OpenStream(const ConnectRecord* record) = 0;
  virtual int CloseStream(int handle) = 0;
  // Bytes accepted (0 when the socket cannot take more now), -1 failure. Never blocks.
  virtual int SendStream(int handle, const uint8_t* data, uint16_t length) = 0;
  // *length in: capacity; out: bytes delivered. Bytes above 0, 0 nothing pending, -1 closed or
  // failed. Never blocks.
  virtual int ReceiveStream(int handle, uint8_t* buffer, uint16_t* length) = 0;
  // Straight to the record's host (name or dotted address) and port; results as OpenStream.
  virtual int OpenDirect(const ConnectRecord* record) = 0;

  // --- for polling sessions ---
  // A descriptor that turns readable when the connection has something to deliver (bytes, an
  // event, or its end), and writable when a send that returned 0 may succeed; -1 when the
  // handle is unknown. Owned by the library. The library reads ahead, so wait on it only
  // after a receive has returned 0.
  virtual int StreamFd(int handle) = 0;
  virtual int QenFd(int handle) = 0;
};

// The library with its configuration taken from the environment (see norvane/README.md).
std::unique_ptr<Norvane> CreateNorvane();

}  // namespace orvi
