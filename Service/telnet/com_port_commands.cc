/*
 * Encodes RFC 2217 client commands as IAC SB 44, the code, the value, then IAC SE, doubling each
 * 255 in the value. It builds the groups a session sends: the line settings and the DTR/RTS pair
 * after a modem-control change. Groups go in all or nothing through AppendAll, so a buffer never
 * holds half a group. Line data goes through AppendEscapedData, which takes only whole escaped
 * bytes.
 */
#include "Service/telnet/com_port_commands.h"

namespace orvi::telnet {
namespace {

ComPortCommand OneByte(ComPortCommandCode code, uint8_t value) {
  const uint8_t bytes[] = {value};
  return EncodeComPortCommand(code, bytes);
}

// The sizes are summed first, so once the total fits every Append below succeeds, and -1 means
// nothing was written. At 9600 baud with setting bytes below 255, the line-settings group is 10 +
// 7 + 7 + 7 + 8 = 39 bytes, because the mask value 255 is doubled.
template <size_t N>
int AppendAll(const std::array<ComPortCommand, N>& cmds, ByteBuffer& out) {
  size_t total = 0;
  for (const auto& c : cmds) total += c.size;
  if (total > out.Free()) return -1;
  for (const auto& c : cmds) out.Append(c.Bytes());
  return static_cast<int>(total);
}

}  // namespace

ComPortCommand EncodeComPortCommand(ComPortCommandCode code, std::span<const uint8_t> value) {
  ComPortCommand cmd;
  // Too long a value gives the empty command; four doubled value bytes plus six framing bytes is
  // the 14 that the array holds.
  if (value.size() > kMaxComPortValueSize) return cmd;
  size_t n = 0;
  cmd.bytes[n++] = kIac;
  cmd.bytes[n++] = kSb;
  cmd.bytes[n++] = kOptComPort;
  cmd.bytes[n++] = static_cast<uint8_t>(code);
  for (uint8_t b : value) {
    cmd.bytes[n++] = b;
    if (b == kIac) cmd.bytes[n++] = kIac;
  }
  cmd.bytes[n++] = kIac;
  cmd.bytes[n++] = kSe;
  cmd.size = static_cast<uint8_t>(n);
  return cmd;
}

ComPortCommand SetBaudRateCommand(uint32_t rate) {
  // Sent most significant byte first: 9600 is 0x00002580, sent as 0, 0, 0x25, 0x80 in a 10-byte
  // command.
  const uint8_t value[] = {static_cast<uint8_t>(rate >> 24), static_cast<uint8_t>(rate >> 16),
                           static_cast<uint8_t>(rate >> 8), static_cast<uint8_t>(rate)};
  return EncodeComPortCommand(ComPortCommandCode::kSetBaudRate, value);
}

ComPortCommand SetDataSizeCommand(uint8_t data_size) {
  return OneByte(ComPortCommandCode::kSetDataSize, data_size);
}
ComPortCommand SetParityCommand(uint8_t parity) {
  return OneByte(ComPortCommandCode::kSetParity, parity);
}
ComPortCommand SetStopSizeCommand(uint8_t stop_size) {
  return OneByte(ComPortCommandCode::kSetStopSize, stop_size);
}
ComPortCommand SetControlCommand(uint8_t control) {
  return OneByte(ComPortCommandCode::kSetControl, control);
}
ComPortCommand SetModemStateMaskCommand(uint8_t mask) {
  return OneByte(ComPortCommandCode::kSetModemStateMask, mask);
}
ComPortCommand PurgeDataCommand(uint8_t which) {
  return OneByte(ComPortCommandCode::kPurgeData, which);
}
ComPortCommand PurgeDataCommand(PurgeTarget target) {
  return PurgeDataCommand(target == PurgeTarget::kServerTransmit ? kPurgeServerTransmit
                                                                 : kPurgeServerReceive);
}

int AppendLineSettingsCommands(const LineSettings& line, ByteBuffer& out) {
  const std::array<ComPortCommand, 5> cmds = {
      SetBaudRateCommand(line.rate), SetDataSizeCommand(line.data_size),
      SetParityCommand(line.parity), SetStopSizeCommand(line.stop_size),
      SetModemStateMaskCommand(255)};
  return AppendAll(cmds, out);
}

// Only the DTR or RTS bit changes: 0b101 (DTR and carrier) with kRtsOn gives 0b111.
uint8_t ApplyModemControlRequest(uint8_t modem_control, ModemControlRequest request) {
  switch (request) {
    case ModemControlRequest::kDtrOn:
      return static_cast<uint8_t>(modem_control | kModemControlDtr);
    case ModemControlRequest::kDtrOff:
      return static_cast<uint8_t>(modem_control & ~kModemControlDtr);
    case ModemControlRequest::kRtsOn:
      return static_cast<uint8_t>(modem_control | kModemControlRts);
    case ModemControlRequest::kRtsOff:
      return static_cast<uint8_t>(modem_control & ~kModemControlRts);
  }
  return modem_control;
}

int AppendModemLineCommands(uint8_t modem_control, ByteBuffer& out) {
  // Both lines are restated from the byte's bits whatever request changed it, which makes 7 + 7 +
  // 8 = 22 bytes.
  const std::array<ComPortCommand, 3> cmds = {
      SetControlCommand((modem_control & kModemControlDtr) ? kControlDtrOn : kControlDtrOff),
      SetControlCommand((modem_control & kModemControlRts) ? kControlRtsOn : kControlRtsOff),
      SetModemStateMaskCommand(255)};
  return AppendAll(cmds, out);
}

size_t AppendEscapedData(std::span<const uint8_t> data, ByteBuffer& out) {
  size_t taken = 0;
  for (uint8_t b : data) {
    const size_t need = b == kIac ? 2 : 1;
    // Stops at the first byte that does not fit whole, so the bytes taken are a prefix of data and
    // the caller resumes at the returned count.
    if (out.Free() < need) break;
    out.Push(b);
    if (b == kIac) out.Push(kIac);
    ++taken;
  }
  return taken;
}

}  // namespace orvi::telnet
