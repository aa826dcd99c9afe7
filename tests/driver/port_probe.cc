// A serial-port user for tests, driven line by line on standard input, one answer line per
// command on standard output. Run under LD_PRELOAD to see what the preload library changes.
//
//   open PATH            -> ok | err ERRNO                (O_NONBLOCK, as serial libraries open)
//   alarmopen PATH MS    -> ok | err ERRNO                (the same, a signal MS into the open)
//   excl | nxcl          -> ok | err ERRNO                (TIOCEXCL, TIOCNXCL)
//   mget                 -> bits HEX | err ERRNO          (TIOCMGET)
//   mset|mbis|mbic HEX   -> ok | err ERRNO                (TIOCMSET, TIOCMBIS, TIOCMBIC)
//   miwait HEX           -> changed | err ERRNO           (TIOCMIWAIT)
//   format BITS PARITY   -> ok | err ERRNO                (tcsetattr; parity n o e m s)
//   getformat            -> format BITS PARITY            (tcgetattr)
//   close                -> ok
//   quit

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

int fd = -1;

void OnAlarm(int) {}

void Answer(const std::string& text) {
  std::cout << text << std::endl;
}

void Result(int r) {
  if (r == 0) Answer("ok");
  else Answer("err " + std::to_string(errno));
}

tcflag_t SizeFlag(int bits) {
  switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

int Bits(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
  }
}

char ParityLetter(tcflag_t cflag) {
  if (!(cflag & PARENB)) return 'n';
  const bool odd = cflag & PARODD;
  if (cflag & CMSPAR) return odd ? 'm' : 's';
  return odd ? 'o' : 'e';
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "open" || command == "alarmopen") {
      std::string path;
      int ms = 0;
      in >> path >> ms;
      if (command == "alarmopen") {
        struct sigaction sa {};
        sa.sa_handler = OnAlarm;  // no SA_RESTART: the open is interrupted
        sigaction(SIGALRM, &sa, nullptr);
        itimerval t{};
        t.it_value.tv_sec = ms / 1000;
        t.it_value.tv_usec = (ms % 1000) * 1000;
        setitimer(ITIMER_REAL, &t, nullptr);
      }
      fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      Result(fd >= 0 ? 0 : -1);
    } else if (command == "excl" || command == "nxcl") {
      Result(ioctl(fd, command == "excl" ? TIOCEXCL : TIOCNXCL));
    } else if (command == "mget") {
      int bits = 0;
      if (ioctl(fd, TIOCMGET, &bits) == 0) {
        char text[32];
        std::snprintf(text, sizeof text, "bits %x", bits);
        Answer(text);
      } else {
        Answer("err " + std::to_string(errno));
      }
    } else if (command == "mset" || command == "mbis" || command == "mbic") {
      std::string hex;
      in >> hex;
      int bits = static_cast<int>(std::strtol(hex.c_str(), nullptr, 16));
      const unsigned long request = command == "mset"   ? TIOCMSET
                                    : command == "mbis" ? TIOCMBIS
                                                        : TIOCMBIC;
      Result(ioctl(fd, request, &bits));
    } else if (command == "miwait") {
      std::string hex;
      in >> hex;
      const unsigned long mask = std::strtoul(hex.c_str(), nullptr, 16);
      if (ioctl(fd, TIOCMIWAIT, mask) == 0) Answer("changed");
      else Answer("err " + std::to_string(errno));
    } else if (command == "format") {
      int bits = 8;
      char parity = 'n';
      in >> bits >> parity;
      termios t{};
      if (tcgetattr(fd, &t) != 0) {
        Result(-1);
        continue;
      }
      t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR);
      t.c_cflag |= SizeFlag(bits);
      if (parity != 'n') t.c_cflag |= PARENB;
      if (parity == 'o' || parity == 'm') t.c_cflag |= PARODD;
      if (parity == 'm' || parity == 's') t.c_cflag |= CMSPAR;
      Result(tcsetattr(fd, TCSANOW, &t));
    } else if (command == "getformat") {
      termios t{};
      if (tcgetattr(fd, &t) != 0) {
        Result(-1);
        continue;
      }
      Answer(std::string("format ") + std::to_string(Bits(t.c_cflag)) + " " +
             ParityLetter(t.c_cflag));
    } else if (command == "close") {
      close(fd);
      fd = -1;
      Answer("ok");
    } else if (command == "quit") {
      return 0;
    } else {
      Answer("err unknown");
    }
  }
  return 0;
}
