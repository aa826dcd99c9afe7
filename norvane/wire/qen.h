#pragma once
// QEN lines over TCP: the client opens one connection per line and starts with QenOpen; the
// server answers QenOpenReply. After an opened reply both sides exchange data, control and
// event frames until either closes.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "contracts/norvane_types.h"
#include "norvane/wire/frame.h"

namespace orvi::norvane::wire {

// QenOpenReply.status
inline constexpr uint8_t kQenOpened = 0;
inline constexpr uint8_t kQenLineBusy = 1;
inline constexpr uint8_t kQenNoSuchLine = 2;
inline constexpr uint8_t kQenLoginRefused = 3;
inline constexpr uint8_t kQenUnknownServer = 4;

// QenEventMsg.event
inline constexpr uint8_t kQenEventFlowOff = 0x01;
inline constexpr uint8_t kQenEventFlowOn = 0x02;
inline constexpr uint8_t kQenEventModemStatus = 0x03;
inline constexpr uint8_t kQenEventNormalTermination = 0x10;
inline constexpr uint8_t kQenEventSupervisorDisconnect = 0x11;
inline constexpr uint8_t kQenEventIdleTimeOut = 0x12;
inline constexpr uint8_t kQenEventAbnormalTermination = 0x13;
inline constexpr uint8_t kQenEventBadPacket = 0x14;

// The receive result a QEN event stands for (-23 to -25, -8 to -12); 0 for an unknown event.
int QenEventResult(uint8_t event);
// True for the events after which the server closes the line.
bool QenEventEndsLine(uint8_t event);

struct QenOpenRequest {
  std::string server_name;
  std::string general_line;   // up to 16 characters; empty matches any
  std::string specific_line;  // up to 16 characters
  std::string login_name;     // may start with the mark byte 0x80
  std::string password;

  bool operator==(const QenOpenRequest&) const = default;
};

struct QenOpenReply {
  uint8_t status = kQenOpened;
  uint8_t line_number = 0;
  uint8_t modem_control = 0;  // bit 0 DTR, bit 1 RTS, bit 2 carrier

  bool operator==(const QenOpenReply&) const = default;
};

// Line bytes, either way; 1 to 1024 of them.
struct QenDataMsg {
  uint8_t line = 0;
  std::span<const uint8_t> bytes;  // decoded: points into the payload
};

struct QenLineFormatMsg {
  uint8_t line = 0;
  QenLineFormat format;
};

struct QenModemControlMsg {
  uint8_t line = 0;
  uint8_t function = kQenDtrOn;  // 26 to 29
  uint8_t modem_control = 0;     // the state the client expects after the change

  bool operator==(const QenModemControlMsg&) const = default;
};

struct QenPurgeMsg {
  uint8_t line = 0;
  uint8_t function = kQenPurgeTransmit;  // 30 or 31

  bool operator==(const QenPurgeMsg&) const = default;
};

struct QenCloseMsg {
  uint8_t line = 0;

  bool operator==(const QenCloseMsg&) const = default;
};

struct QenEventMsg {
  uint8_t line = 0;
  uint8_t event = kQenEventFlowOff;
  uint16_t status = 0;  // kQenEventModemStatus: changed lines (0x100 CTS, 0x200 RI, 0x400 DCD)

  bool operator==(const QenEventMsg&) const = default;
};

int EncodeQenOpenRequest(const QenOpenRequest& m, std::vector<uint8_t>* out);
int EncodeQenOpenReply(const QenOpenReply& m, std::vector<uint8_t>* out);
int EncodeQenData(uint8_t line, std::span<const uint8_t> bytes, std::vector<uint8_t>* out);
int EncodeQenLineFormat(const QenLineFormatMsg& m, std::vector<uint8_t>* out);
int EncodeQenModemControl(const QenModemControlMsg& m, std::vector<uint8_t>* out);
int EncodeQenPurge(const QenPurgeMsg& m, std::vector<uint8_t>* out);
int EncodeQenClose(const QenCloseMsg& m, std::vector<uint8_t>* out);
int EncodeQenEvent(const QenEventMsg& m, std::vector<uint8_t>* out);

int DecodeQenOpenRequest(std::span<const uint8_t> payload, QenOpenRequest* out);
int DecodeQenOpenReply(std::span<const uint8_t> payload, QenOpenReply* out);
int DecodeQenData(std::span<const uint8_t> payload, QenDataMsg* out);
int DecodeQenLineFormat(std::span<const uint8_t> payload, QenLineFormatMsg* out);
int DecodeQenModemControl(std::span<const uint8_t> payload, QenModemControlMsg* out);
int DecodeQenPurge(std::span<const uint8_t> payload, QenPurgeMsg* out);
int DecodeQenClose(std::span<const uint8_t> payload, QenCloseMsg* out);
int DecodeQenEvent(std::span<const uint8_t> payload, QenEventMsg* out);

}  // namespace orvi::norvane::wire
