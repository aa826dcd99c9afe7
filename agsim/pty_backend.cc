#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "agsim/backend.h"

namespace orvi::agsim {
namespace {

speed_t SpeedConstant(uint32_t rate) {
  static constexpr struct {
    uint32_t rate;
    speed_t code;
  } kSpeeds[] = {
      {50, B50},         {75, B75},           {110, B110},         {134, B134},         {150, B150},
      {200, B200},       {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
      {2400, B2400},     {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
      {57600, B57600},   {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
      {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
      {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
  };
  for (const auto& s : kSpeeds) {
    if (s.rate == rate) return s.code;
  }
  return B0;
}

// agsim keeps a descriptor on the slave itself: the pty then lives while no test holds it (the
// master never sees a hang-up), and settings can be applied to it directly.
class PtyBackend final : public Backend {
 public:
  PtyBackend(platform::UniqueFd master, platform::UniqueFd slave, std::string path)
      : master_(std::move(master)), slave_(std::move(slave)), path_(std::move(path)) {}

  int Open(std::string*) override { return 0; }
  void Close() override {}
  int ReadFd() const override { return master_.Get(); }
  int WriteFd() const override { return master_.Get(); }
  std::string Path() const override { return path_; }

  // Linux ptys keep the speed, stop bits and flow flags; they force 8 data bits and no parity
  // whatever is asked, so those two live on only in the line's own settings.
  void Apply(const SerialSettings& s) override {
    termios t{};
    if (tcgetattr(slave_.Get(), &t) != 0) return;
    speed_t speed = SpeedConstant(s.baud_rate);
    if (speed != B0) cfsetspeed(&t, speed);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static constexpr tcflag_t kSize[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSize[(s.data_size >= 5 && s.data_size <= 8 ? s.data_size : 8) - 5];
    switch (s.parity) {
      case kParityOdd:
        t.c_cflag |= PARENB | PARODD;
        break;
      case kParityEven:
        t.c_cflag |= PARENB;
        break;
      case kParityMark:
        t.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
      case kParitySpace:
        t.c_cflag |= PARENB | CMSPAR;
        break;
      default:
        break;
    }
    if (s.stop_size != 1) t.c_cflag |= CSTOPB;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    if (s.flow == kFlowHardware) t.c_cflag |= CRTSCTS;
    if (s.flow == kFlowXonXoff) t.c_iflag |= IXON | IXOFF;
    tcsetattr(slave_.Get(), TCSANOW, &t);
  }

  void Purge(uint8_t which) override {
    if (which & kPurgeReceive) DrainFd(master_.Get());
    if (which & kPurgeTransmit) tcflush(slave_.Get(), TCIFLUSH);
  }

  // A pty has no modem lines: the far side always looks present and ready.
  uint8_t ModemState(const SerialSettings&) const override { return kModemCts | kModemDsr | kModemDcd; }

 private:
  platform::UniqueFd master_;
  platform::UniqueFd slave_;
  std::string path_;
};

}  // namespace

std::unique_ptr<Backend> MakePtyBackend(std::string* error) {
  platform::UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!master || grantpt(master.Get()) != 0 || unlockpt(master.Get()) != 0) {
    *error = std::string("pseudo-terminal: ") + std::strerror(errno);
    return nullptr;
  }
  char name[128];
  if (ptsname_r(master.Get(), name, sizeof name) != 0) {
    *error = std::string("ptsname: ") + std::strerror(errno);
    return nullptr;
  }
  platform::UniqueFd slave(open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!slave) {
    *error = std::string("open ") + name + ": " + std::strerror(errno);
    return nullptr;
  }
  termios t{};
  if (tcgetattr(slave.Get(), &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(slave.Get(), TCSANOW, &t);
  }
  return std::make_unique<PtyBackend>(std::move(master), std::move(slave), name);
}

}  // namespace orvi::agsim
