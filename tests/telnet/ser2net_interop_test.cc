// The Telnet layer against a real RFC 2217 server: ser2net on loopback, with a
// pseudo-terminal as its serial device. Line settings sent as COM port commands must show up
// in the device's termios, and bytes must cross both ways unchanged.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "Service/telnet/com_port_commands.h"
#include "Service/telnet/telnet_link.h"
#include "platform/unique_fd.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_norvane.h"
#include "tests/support/temp_root.h"
#include "tests/telnet/telnet_bytes.h"

namespace orvi::telnet::test {
namespace {

using platform::UniqueFd;
using Clock = std::chrono::steady_clock;

// SetUp skips the suite unless an executable sits at this exact path; the search path is not
// consulted.
constexpr const char* kSer2net = "/usr/sbin/ser2net";
// One bound for every wait here: the connect loop in SetUp, each PumpUntil, and both transfer
// loops in BytesCrossBothWaysUnchanged.
constexpr auto kWait = std::chrono::seconds(10);
// SocketNorvane ignores the handle it is given, so this value only has to be passed through
// TelnetLink the same way each time.
constexpr int kHandle = 1;

// The library's stream calls on one real, non-blocking TCP socket.
class SocketNorvane final : public orvi::testing::FakeNorvane {
 public:
  explicit SocketNorvane(int fd) : fd_(fd) {}
  // MSG_NOSIGNAL keeps a send to a closed connection from raising SIGPIPE and ending the test run.
  // A full socket buffer reports 0 bytes taken so the caller offers them again, and only other
  // errors report -1.
  int SendStream(int, const uint8_t* data, uint16_t length) override {
    const ssize_t n = ::send(fd_, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
  }
  int ReceiveStream(int, uint8_t* buffer, uint16_t* length) override {
    // On entry *length is the room in buffer. MSG_DONTWAIT makes each call return at once, even
    // though the socket was opened without O_NONBLOCK.
    const ssize_t n = ::recv(fd_, buffer, *length, MSG_DONTWAIT);
    if (n > 0) {
      *length = static_cast<uint16_t>(n);
      return static_cast<int>(n);
    }
    *length = 0;
    // Only a would-block maps to 0, the library's "nothing pending"; PumpUntil treats any negative
    // result as a lost connection.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return -1;  // closed by the server, or failed
  }

 private:
  int fd_;
};

// ser2net in the foreground, its output in `log`; asked to stop (SIGTERM) when this goes, so it
// removes its lock files, and killed only when it does not.
class Ser2net {
 public:
  Ser2net(const std::string& config, const std::string& log, const std::string& pid_file)
      : process_(kSer2net, {"-n", "-d", "-u", "-c", config, "-P", pid_file}, Options(log)) {}
  ~Ser2net() {
    process_.Signal(SIGTERM);
    process_.WaitExit(2000);
  }
  bool Running() { return process_.Running(); }

 private:
  // Both output streams go to one file, so SetUp's failure message can show ser2net's whole log.
  static orvi::testing::ChildProcess::Options Options(const std::string& log) {
    orvi::testing::ChildProcess::Options o;
    o.stdout_path = log;
    o.stderr_path = log;
    return o;
  }

  orvi::testing::ChildProcess process_;
};

// Binds port 0 on loopback (sin_port stays zero in the value-initialised address) so the kernel
// picks a free port. It reads the choice back with getsockname and closes the socket on return so
// ser2net can bind it. Returns 0 on any failure, including a failed socket call, which SetUp
// asserts against.
uint16_t FreeLoopbackPort() {
  UniqueFd s(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(s.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 0;
  if (::getsockname(s.Get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

// A refused connect, the usual answer before ser2net listens, gives an empty UniqueFd so SetUp can
// try again after a short sleep.
UniqueFd ConnectLoopback(uint16_t port) {
  UniqueFd s(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return UniqueFd();
  return s;
}

using orvi::testing::ReadWholeFile;
using orvi::testing::TempDir;

class Ser2netInterop : public ::testing::Test {
 protected:
  // ORVI_ROOT is set first. The pseudo-terminal exists before its path goes into ser2net's config,
  // and the socket connects only once ser2net listens.
  void SetUp() override {
    if (::access(kSer2net, X_OK) != 0) GTEST_SKIP() << kSer2net << " is not installed";
    ASSERT_FALSE(dir_.path().empty());
    ::setenv("ORVI_ROOT", dir_.path().c_str(), 1);

    // The master is non-blocking, so the reads in BytesCrossBothWaysUnchanged return at once and
    // poll does the waiting.
    master_.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK));
    ASSERT_TRUE(master_.Valid());
    ASSERT_EQ(::grantpt(master_.Get()), 0);
    ASSERT_EQ(::unlockpt(master_.Get()), 0);
    // ptsname is valid only after grantpt and unlockpt. The slave's path is the serial device
    // named in ser2net's config.
    const std::string device = ::ptsname(master_.Get());
    // Held open so the line stays up between ser2net's opens; never read here.
    slave_.Reset(::open(device.c_str(), O_RDWR | O_NOCTTY));
    ASSERT_TRUE(slave_.Valid());
    // Raw mode stops the terminal layer from echoing, translating CR and LF, or treating bytes as
    // signals. Without it the CR NUL, CR LF and 0xFF bytes of the payload would not arrive
    // unchanged.
    termios raw{};
    ASSERT_EQ(::tcgetattr(slave_.Get(), &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(slave_.Get(), TCSANOW, &raw), 0);

    // A port that was free a moment ago may be taken by the time ser2net binds it: try again.
    for (int attempt = 0; attempt < 3 && !socket_.Valid(); ++attempt) {
      // Each attempt picks a new port, rewrites the config and starts a new ser2net; assigning
      // server_ stops the previous instance.
      const uint16_t port = FreeLoopbackPort();
      ASSERT_NE(port, 0);
      const std::string config = dir_.path() + "/ser2net.yaml";
      // ser2net answers RFC 2217 Telnet on the loopback port and opens the pseudo-terminal at
      // 19200 baud, no parity, 8 data bits, 1 stop bit. Negotiate waits for that 19200, and the
      // first test checks the single stop bit.
      std::ofstream(config) << "connection: &orvi\n"
                            << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
                            << "  connector: serialdev," << device << ",19200n81,local\n"
                            << "  options:\n"
                            << "    mdns: false\n";
      server_ = std::make_unique<Ser2net>(config, dir_.path() + "/ser2net.log",
                                          dir_.path() + "/ser2net.pid");
      const auto deadline = Clock::now() + kWait;
      // Tries every 20 ms until it connects, the deadline passes, or ser2net exits; an exit moves
      // on to the next attempt.
      while (Clock::now() < deadline && server_->Running()) {
        socket_ = ConnectLoopback(port);
        if (socket_.Valid()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    ASSERT_TRUE(socket_.Valid()) << "ser2net did not listen:\n"
                                 << ReadWholeFile(dir_.path() + "/ser2net.log");
    // net_ borrows the descriptor; socket_ keeps ownership and closes it.
    net_ = std::make_unique<SocketNorvane>(socket_.Get());
  }

  void TearDown() override {
    socket_.Reset();
    server_.reset();
    ::unsetenv("ORVI_ROOT");
  }

  // Runs receive steps until `done` holds or the wait is over; the line data is collected.
  bool PumpUntil(const std::function<bool()>& done) {
    // Each pass runs one TelnetReceive step into a fresh buffer and appends its line data to
    // received_, so line data piles up across passes.
    const auto deadline = Clock::now() + kWait;
    while (Clock::now() < deadline) {
      FixedByteBuffer<kTelnetOutputSize> out;
      const int n = link_.TelnetReceive(*net_, kHandle, line_, out);
      if (n < 0) {
        ADD_FAILURE() << "connection lost";
        return false;
      }
      received_.insert(received_.end(), out.Bytes().begin(), out.Bytes().end());
      if (done()) return true;
      // Sleeps on the socket only when the step returned 0 and the link holds no undecoded bytes.
      // While such bytes remain, the next pass decodes them without waiting for the socket.
      if (n == 0 && !link_.HasUndecodedInput()) {
        pollfd p{socket_.Get(), POLLIN, 0};
        ::poll(&p, 1, 20);
      }
    }
    // Checks once more after the deadline, since a condition such as the device's termios can
    // change without any receive step.
    return done();
  }

  // Reads through this side's slave descriptor. A pseudo-terminal keeps one set of settings, so
  // this shows what ser2net applied when it opened the device itself.
  termios DeviceTermios() {
    termios t{};
    EXPECT_EQ(::tcgetattr(slave_.Get(), &t), 0);
    return t;
  }

  // After the COM port option is agreed, this waits for ser2net to apply the config's 19200 baud,
  // so later checks start from known settings.
  void Negotiate() {
    ASSERT_EQ(link_.SendOpeningOffers(*net_, kHandle), 1);
    ASSERT_TRUE(PumpUntil([&] { return link_.ComPortAgreed(); }))
        << "COM port option not agreed; option state "
        << int(link_.Engine().OptionState(kOptComPort));
    // ser2net opens the device for the connection and applies its own settings.
    ASSERT_TRUE(PumpUntil([&] { return cfgetospeed(&Now()) == B19200; }));
  }

  // Keeps the read in now_ so a failure message can print the last settings a condition saw.
  const termios& Now() {
    now_ = DeviceTermios();
    return now_;
  }

  TempDir dir_;
  UniqueFd master_, slave_, socket_;
  std::unique_ptr<Ser2net> server_;
  std::unique_ptr<SocketNorvane> net_;
  TelnetLink link_;
  LineSettings line_;
  Bytes received_;
  termios now_{};
};

// Starts from the configured single stop bit, then asks for 9600 baud, two stop bits and a
// modem-state mask of 255. Both speeds and CSTOPB must reach the device, and a modem-state report
// must be decoded.
TEST_F(Ser2netInterop, LineSettingsReachTheDevice) {
  Negotiate();
  if (HasFatalFailure()) return;
  EXPECT_EQ(DeviceTermios().c_cflag & CSTOPB, 0u);

  ASSERT_EQ(link_.SendCommand(*net_, kHandle, SetBaudRateCommand(9600).Bytes()), 1);
  ASSERT_EQ(link_.SendCommand(*net_, kHandle, SetStopSizeCommand(2).Bytes()), 1);
  ASSERT_EQ(link_.SendCommand(*net_, kHandle, SetModemStateMaskCommand(255).Bytes()), 1);

  EXPECT_TRUE(PumpUntil([&] {
    const termios& t = Now();
    return cfgetospeed(&t) == B9600 && cfgetispeed(&t) == B9600 && (t.c_cflag & CSTOPB);
  })) << "ospeed " << cfgetospeed(&now_) << " CSTOPB " << ((now_.c_cflag & CSTOPB) != 0);
  EXPECT_TRUE(PumpUntil([&] { return line_.remote_modem_state_reported; }))
      << "no NOTIFY-MODEMSTATE decoded";
  // Only Telnet control traffic is expected, so any line data here would be misdecoded control
  // bytes.
  EXPECT_TRUE(received_.empty()) << "line data out of nowhere: " << Hex(received_);
}

TEST_F(Ser2netInterop, BytesCrossBothWaysUnchanged) {
  Negotiate();
  if (HasFatalFailure()) return;

  // Two rounds of every byte value, then CR NUL, CR LF and three 0xFF: 512 + 7 = 519 bytes.
  Bytes payload;
  for (int round = 0; round < 2; ++round) {
    for (int b = 0; b < 256; ++b) payload.push_back(static_cast<uint8_t>(b));
  }
  payload = Seq(payload) + Seq{13, 0, 13, 10, 0xFF, 0xFF, 0xFF};

  // Device to client.
  size_t written = 0;
  const auto deadline = Clock::now() + kWait;
  while (written < payload.size() && Clock::now() < deadline) {
    // Bytes written on the master arrive as input on the device ser2net reads. Pumping between
    // writes drains the socket so buffers along the way do not fill.
    const ssize_t n = ::write(master_.Get(), payload.data() + written, payload.size() - written);
    if (n > 0) written += static_cast<size_t>(n);
    // A done test that always holds makes PumpUntil run exactly one receive step.
    PumpUntil([] { return true; });
  }
  ASSERT_EQ(written, payload.size());
  EXPECT_TRUE(PumpUntil([&] { return received_.size() >= payload.size(); }));
  EXPECT_EQ(Hex(received_), Hex(payload));

  // Client to device.
  Bytes at_device;
  size_t sent = 0;
  const auto deadline2 = Clock::now() + kWait;
  while ((sent < payload.size() || at_device.size() < payload.size()) &&
         Clock::now() < deadline2) {
    if (sent < payload.size()) {
      // SendData may take only part of the span; sent advances by what it took, and the next pass
      // offers the rest.
      const int taken = link_.SendData(*net_, kHandle, std::span(payload).subspan(sent));
      ASSERT_GE(taken, 0);
      sent += static_cast<size_t>(taken);
    }
    uint8_t buf[512];
    const ssize_t n = ::read(master_.Get(), buf, sizeof buf);
    if (n > 0) {
      at_device.insert(at_device.end(), buf, buf + n);
    } else {
      pollfd p{master_.Get(), POLLIN, 0};
      ::poll(&p, 1, 20);
    }
  }
  EXPECT_EQ(sent, payload.size());
  EXPECT_EQ(Hex(at_device), Hex(payload));
}

}  // namespace
}  // namespace orvi::telnet::test
