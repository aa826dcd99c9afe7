#pragma once
// The emulated serial line's settings and modem lines, in RFC 2217 terms, shared by every
// way a client reaches a line (Telnet, raw TCP, QEN).

#include <cstdint>

namespace orvi::agsim {

// Modem-state bits as a UART's modem-status register and RFC 2217 NOTIFY-MODEMSTATE have them.
inline constexpr uint8_t kModemCts = 0x10;
inline constexpr uint8_t kModemDsr = 0x20;
inline constexpr uint8_t kModemRi = 0x40;
inline constexpr uint8_t kModemDcd = 0x80;
inline constexpr uint8_t kModemLines = 0xF0;

// RFC 2217 parity values.
inline constexpr uint8_t kParityNone = 1;
inline constexpr uint8_t kParityOdd = 2;
inline constexpr uint8_t kParityEven = 3;
inline constexpr uint8_t kParityMark = 4;
inline constexpr uint8_t kParitySpace = 5;

// RFC 2217 flow-control values of SET-CONTROL.
inline constexpr uint8_t kFlowNone = 1;
inline constexpr uint8_t kFlowXonXoff = 2;
inline constexpr uint8_t kFlowHardware = 3;

struct SerialSettings {
  uint32_t baud_rate = 9600;
  uint8_t data_size = 8;
  uint8_t parity = kParityNone;
  uint8_t stop_size = 1;  // 1, 2, or 3 for 1.5
  uint8_t flow = kFlowNone;
  uint8_t inbound_flow = 14;  // RFC 2217: no inbound flow control
  bool dtr = true;
  bool rts = true;
  bool brk = false;

  bool operator==(const SerialSettings&) const = default;
};

// Which buffers a purge empties, as RFC 2217 PURGE-DATA numbers them.
inline constexpr uint8_t kPurgeReceive = 1;   // line to client
inline constexpr uint8_t kPurgeTransmit = 2;  // client to line
inline constexpr uint8_t kPurgeBoth = 3;

// The line as a protocol session controls it. Each Set answers the value now in force, and a
// value of 0 only asks (RFC 2217 style). Values a line cannot take leave the setting as it was.
class LineControl {
 public:
  virtual ~LineControl() = default;
  virtual uint32_t SetBaudRate(uint32_t rate) = 0;
  virtual uint8_t SetDataSize(uint8_t bits) = 0;
  virtual uint8_t SetParity(uint8_t parity) = 0;
  virtual uint8_t SetStopSize(uint8_t stop) = 0;
  // RFC 2217 SET-CONTROL: 0..19; answers the value to report.
  virtual uint8_t SetControl(uint8_t value) = 0;
  virtual void Purge(uint8_t which) = 0;
  // Current CTS, DSR, RI, DCD bits (kModem*).
  virtual uint8_t ModemState() const = 0;
};

}  // namespace orvi::agsim
