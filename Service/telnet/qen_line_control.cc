/*
 * Maps a session's line operations onto the network library's QEN calls for one connection handle
 * and line. Rates become divisor codes by table lookup, and the driver's format operands become a
 * single format byte. Modem-control and purge requests become the library's function and purge
 * codes. Each call returns whatever the library returns.
 */
#include "Service/telnet/qen_line_control.h"

namespace orvi::telnet {
namespace {

struct DivisorRow {
  uint32_t rate;
  uint16_t code;
};

constexpr DivisorRow kDivisors[] = {
    {50, 2304},   {75, 1536},   {110, 1023},   {135, 853},    {150, 768},    {300, 384},
    {600, 192},   {1200, 96},   {1800, 72},    {2000, 58},    {2400, 48},    {3600, 36},
    {4800, 24},   {7200, 18},   {9600, 12},    {19200, 6},    {38400, 3},    {57600, 2},
    {115200, 1},  {230400, 2500}, {460800, 2501},
};

}  // namespace

// Exact match only: 9600 gives 12, while 14400, absent from the table, gives 1, the same code as
// 115200.
uint16_t QenDivisorCode(uint32_t rate) {
  for (const DivisorRow& row : kDivisors) {
    if (row.rate == rate) return row.code;
  }
  return 1;
}

uint8_t QenFormatByte(uint8_t data_bits, uint8_t stop_code, uint8_t parity_code) {
  // For example, 8 data bits, stop code 0 and parity 2 give (8 - 5) masked, with the even-parity
  // flag and no two-stop flag.
  uint8_t format = static_cast<uint8_t>((data_bits - 5) & kQenFormatDataBitsMask);
  if (stop_code != 0) format |= kQenFormatTwoStopBits;
  if (parity_code == 1) format |= kQenFormatParityOdd;
  if (parity_code == 2) format |= kQenFormatParityEven;
  return format;
}

int QenSetLineFormat(Norvane& net, int handle, uint8_t line, const QenLineFormat& format) {
  return net.SetQenLineFormat(handle, line, &format);
}

int QenModemControl(Norvane& net, int handle, uint8_t line, uint8_t& modem_control,
                    ModemControlRequest request) {
  // The byte is updated here before the library sees it; the library gets its address and may
  // write the line's state back.
  modem_control = ApplyModemControlRequest(modem_control, request);
  int function = kQenDtrOn;
  switch (request) {
    case ModemControlRequest::kDtrOn: function = kQenDtrOn; break;
    case ModemControlRequest::kDtrOff: function = kQenDtrOff; break;
    case ModemControlRequest::kRtsOn: function = kQenRtsOn; break;
    case ModemControlRequest::kRtsOff: function = kQenRtsOff; break;
  }
  return net.QenModemControl(handle, line, &modem_control, function);
}

int QenPurge(Norvane& net, int handle, uint8_t line, PurgeTarget target) {
  return net.PurgeQen(handle, line,
                      target == PurgeTarget::kServerTransmit ? kQenPurgeTransmit
                                                             : kQenPurgeReceive);
}

int QenCloseLine(Norvane& net, int handle, uint8_t line) { return net.CloseQenLine(handle, line); }

}  // namespace orvi::telnet
