#pragma once
// Line control of QEN sessions: the same ends as the Telnet COM port commands, reached
// through the network library's QEN calls on the session's connection and line.

#include <cstdint>

#include "Service/telnet/com_port_commands.h"
#include "contracts/norvane.h"
#include "contracts/norvane_types.h"

namespace orvi::telnet {

// The library's divisor code for a rate, looked up by exact rate; 1 for a rate not in the
// table. Most codes are 115200 / rate; 110, 1800, 3600 and 7200 are not, and 230400 and
// 460800 have codes of their own.
uint16_t QenDivisorCode(uint32_t rate);

// The QEN format byte from the driver's line-format operands: data bits 5 to 8 (only the
// two low bits of d - 5 are kept), stop code 0 for one stop bit, parity code 0 none, 1 odd,
// 2 even, 3 mark, 4 space. Mark and space have no QEN form and go as no parity.
uint8_t QenFormatByte(uint8_t data_bits, uint8_t stop_code, uint8_t parity_code);

// Each returns the library's result.
int QenSetLineFormat(Norvane& net, int handle, uint8_t line, const QenLineFormat& format);

// Changes the modem-control byte for the request first, then asks the library with the
// request's function (26 DTR on, 27 DTR off, 28 RTS on, 29 RTS off); the byte comes back
// as the line's state.
int QenModemControl(Norvane& net, int handle, uint8_t line, uint8_t& modem_control,
                    ModemControlRequest request);

int QenPurge(Norvane& net, int handle, uint8_t line, PurgeTarget target);
int QenCloseLine(Norvane& net, int handle, uint8_t line);

}  // namespace orvi::telnet
