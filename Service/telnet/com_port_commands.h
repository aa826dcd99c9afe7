#pragma once
// The COM port control commands this side sends (RFC 2217 client commands) and the Telnet
// form of outgoing line data. Pure functions: values in, bytes out. Every 255 in a value or
// in line data is doubled, as Telnet requires.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "Service/telnet/byte_buffer.h"
#include "Service/telnet/line_settings.h"
#include "Service/telnet/telnet_codes.h"
#include "contracts/norvane_types.h"

namespace orvi::telnet {

// IAC SB 44 command, up to four value bytes each doubled, IAC SE.
inline constexpr size_t kMaxComPortValueSize = 4;
inline constexpr size_t kMaxComPortCommandSize = 4 + 2 * kMaxComPortValueSize + 2;

// One command ready to send. Empty (size 0) when the value was longer than any command has.
struct ComPortCommand {
  std::array<uint8_t, kMaxComPortCommandSize> bytes{};
  uint8_t size = 0;
  std::span<const uint8_t> Bytes() const { return {bytes.data(), size}; }
};

ComPortCommand EncodeComPortCommand(ComPortCommandCode code, std::span<const uint8_t> value);

ComPortCommand SetBaudRateCommand(uint32_t rate);  // the rate most significant byte first
ComPortCommand SetDataSizeCommand(uint8_t data_size);
ComPortCommand SetParityCommand(uint8_t parity);
ComPortCommand SetStopSizeCommand(uint8_t stop_size);
ComPortCommand SetControlCommand(uint8_t control);
ComPortCommand SetModemStateMaskCommand(uint8_t mask);
ComPortCommand PurgeDataCommand(uint8_t which);

// The two purges a driver asks for, by the server's buffer they empty.
enum class PurgeTarget : uint8_t { kServerTransmit, kServerReceive };
ComPortCommand PurgeDataCommand(PurgeTarget target);

// The line settings as sent when a session is established: SET-BAUDRATE, SET-DATASIZE,
// SET-PARITY, SET-STOPSIZE, SET-MODEMSTATE-MASK 255. Result: bytes appended, or -1 with
// nothing appended when `out` lacks room for all of them.
int AppendLineSettingsCommands(const LineSettings& line, ByteBuffer& out);

// The four modem-control requests of the driver, A to D, by what they do to the lines.
enum class ModemControlRequest : uint8_t { kDtrOn, kDtrOff, kRtsOn, kRtsOff };

// The session's modem-control byte (bit 0 DTR, bit 1 RTS, bit 2 carrier at connect) after a
// request; the other bits are kept.
uint8_t ApplyModemControlRequest(uint8_t modem_control, ModemControlRequest request);

// SET-CONTROL for DTR and for RTS after the modem-control byte, then SET-MODEMSTATE-MASK 255.
// Result: bytes appended, or -1 with nothing appended when `out` lacks room.
int AppendModemLineCommands(uint8_t modem_control, ByteBuffer& out);

// Line data in Telnet form: each 255 doubled. Takes as much of `data` as fits whole (a 255
// is never split from its double) and returns the number of data bytes taken.
size_t AppendEscapedData(std::span<const uint8_t> data, ByteBuffer& out);

}  // namespace orvi::telnet
