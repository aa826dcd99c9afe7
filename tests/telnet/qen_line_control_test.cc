// QEN line control: the rate table, the format byte, and the calls the library receives.

#include "Service/telnet/qen_line_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_norvane.h"

namespace orvi::telnet::test {
namespace {

using orvi::testing::FakeNorvane;

TEST(QenLineControl, DivisorCodes) {
  const struct {
    uint32_t rate;
    uint16_t code;
  } rows[] = {
      {50, 2304},   {75, 1536},   {110, 1023},    {135, 853},     {150, 768},   {300, 384},
      {600, 192},   {1200, 96},   {1800, 72},     {2000, 58},     {2400, 48},   {3600, 36},
      {4800, 24},   {7200, 18},   {9600, 12},     {19200, 6},     {38400, 3},   {57600, 2},
      {115200, 1},  {230400, 2500}, {460800, 2501},
      // not in the table
      {0, 1},       {14400, 1},   {9601, 1},      {921600, 1},    {4294967295u, 1},
  };
  for (const auto& r : rows) EXPECT_EQ(QenDivisorCode(r.rate), r.code) << "rate " << r.rate;
}

TEST(QenLineControl, FormatByte) {
  const struct {
    uint8_t data_bits, stop_code, parity_code, format;
  } rows[] = {
      {8, 0, 0, 0x03}, {5, 0, 0, 0x00}, {6, 0, 0, 0x01}, {7, 0, 0, 0x02},
      {8, 1, 0, 0x07}, {8, 9, 0, 0x07},                    // any non-zero stop code: two
      {8, 0, 1, 0x0B}, {8, 0, 2, 0x1B},                    // odd, even
      {8, 0, 3, 0x03}, {8, 0, 4, 0x03},                    // mark, space: no QEN form
      {7, 1, 2, 0x1E},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(QenFormatByte(r.data_bits, r.stop_code, r.parity_code), r.format)
        << int(r.data_bits) << " " << int(r.stop_code) << " " << int(r.parity_code);
  }
}

TEST(QenLineControl, LineFormatCallCarriesTheRecord) {
  FakeNorvane net;
  QenLineFormat format;
  format.divisor_code = QenDivisorCode(9600);
  format.format = QenFormatByte(7, 1, 2);
  QenSetLineFormat(net, 5, 3, format);
  EXPECT_EQ(net.calls, std::vector<std::string>{"SetQenLineFormat 5 3 12 30"});
  ASSERT_EQ(net.qen_formats.size(), 1u);
  EXPECT_EQ(net.qen_formats[0].extra[0], 0x0F);
  EXPECT_EQ(net.qen_formats[0].extra[1], 0x00);
  EXPECT_EQ(net.qen_formats[0].extra[2], 0x00);
}

// Each request changes the byte before the call, so the library sees the lines as wanted, and
// the byte then holds what the library gave back.
TEST(QenLineControl, ModemControlRequestsChangeTheByteFirst) {
  FakeNorvane net;
  net.modem_control_reply.reset();  // the library leaves the byte as it was given
  uint8_t modem_control = 0x03;    // a connect leaves DTR and RTS on
  const struct {
    ModemControlRequest request;
    uint8_t after;
    const char* call;
  } steps[] = {
      {ModemControlRequest::kDtrOff, 0x02, "QenModemControl 5 3 2 27"},
      {ModemControlRequest::kRtsOff, 0x00, "QenModemControl 5 3 0 29"},
      {ModemControlRequest::kDtrOn, 0x01, "QenModemControl 5 3 1 26"},
      {ModemControlRequest::kRtsOn, 0x03, "QenModemControl 5 3 3 28"},
  };
  for (const auto& s : steps) {
    net.calls.clear();
    QenModemControl(net, 5, 3, modem_control, s.request);
    EXPECT_EQ(modem_control, s.after);
    EXPECT_EQ(net.calls, std::vector<std::string>{s.call});
  }

  net.modem_control_reply = 0x07;  // the library reports the line's state, carrier included
  QenModemControl(net, 5, 3, modem_control, ModemControlRequest::kDtrOn);
  EXPECT_EQ(modem_control, 0x07);
}

TEST(QenLineControl, PurgeAndClose) {
  FakeNorvane net;
  QenPurge(net, 5, 3, PurgeTarget::kServerTransmit);
  QenPurge(net, 5, 3, PurgeTarget::kServerReceive);
  QenCloseLine(net, 5, 3);
  EXPECT_EQ(net.calls, (std::vector<std::string>{"PurgeQen 5 3 30",
                                                 "PurgeQen 5 3 31",
                                                 "CloseQenLine 5 3"}));
}

}  // namespace
}  // namespace orvi::telnet::test
