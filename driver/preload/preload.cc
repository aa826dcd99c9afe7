// liborvi_preload.so: run an application with LD_PRELOAD pointing here and its virtual serial
// ports (the pseudo-terminals behind the port links) gain what a pty lacks:
//   - open() returns once the port's session is connected, so the first write and read behave
//     as on a local port; it fails with ENXIO when the port cannot be connected (no mapping,
//     no line, no service), EBUSY while another application holds it exclusively, EINTR at a
//     signal. O_NONBLOCK does not skip the wait (serial libraries open with it and clear it);
//   - TIOCEXCL and TIOCNXCL act on the port: other opens under this library fail with EBUSY
//     meanwhile, and the last close ends it, as on a tty;
//   - tcsetattr's data size and parity reach the line (the pty itself keeps CS8, no parity, and
//     without this library tcsetattr fails with EINVAL when asked for anything else), and
//     tcgetattr reports them back;
//   - TIOCMSET, TIOCMBIS and TIOCMBIC set DTR and RTS on the line (whatever the session is
//     doing: they are taken, and the session applies them when it can);
//   - TIOCMGET answers CTS, DSR, RI and DCD from the line's last modem status, and DTR and RTS
//     as last set; TIOCMIWAIT waits for a change of those lines.
// Every other descriptor, and every port while ORVIDriver is not running, goes straight to the
// C library.

#include <dlfcn.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/orvidriver/control_client.h"
#include "driver/orvidriver/control_protocol.h"
#include "driver/orvidriver/port_settings.h"
#include "platform/paths.h"

namespace {

using namespace orvi::driver;

// The kernel's struct termios and struct termios2 both start with four tcflag_t fields, so the
// cflag of either sits here.
constexpr size_t kCflagOffset = 2 * sizeof(uint32_t);
constexpr unsigned kPtsFirstMajor = 136;
constexpr unsigned kPtsMajors = 8;
constexpr int kAnswerMs = 2000;

// The kernel's termios ioctl numbers, which <termios.h> cannot be mixed with; fixed on Linux.
constexpr unsigned long kTcgets = 0x5401;
constexpr unsigned long kTcsets = 0x5402;
constexpr unsigned long kTcsetsw = 0x5403;
constexpr unsigned long kTcsetsf = 0x5404;
constexpr unsigned long kTcgets2 = 0x802C542A;
constexpr unsigned long kTcsets2 = 0x402C542B;
constexpr unsigned long kTcsetsw2 = 0x402C542C;
constexpr unsigned long kTcsetsf2 = 0x402C542D;

using IoctlFn = int (*)(int, unsigned long, ...);
using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using Open2Fn = int (*)(const char*, int);
using Openat2Fn = int (*)(int, const char*, int);
using TcsetattrFn = int (*)(int, int, const struct termios*);
using TcgetattrFn = int (*)(int, struct termios*);

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

IoctlFn RealIoctl() {
  static IoctlFn fn = Next<IoctlFn>("ioctl");
  return fn;
}
TcsetattrFn RealTcsetattr() {
  static TcsetattrFn fn = Next<TcsetattrFn>("tcsetattr");
  return fn;
}
TcgetattrFn RealTcgetattr() {
  static TcgetattrFn fn = Next<TcgetattrFn>("tcgetattr");
  return fn;
}

// Whether `fd` is the slave of a pty that a port link points at.
bool IsVirtualPort(int fd) {
  const int saved = errno;
  struct stat st {};
  bool found = false;
  if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= kPtsFirstMajor &&
      major(st.st_rdev) < kPtsFirstMajor + kPtsMajors) {
    const unsigned number = (major(st.st_rdev) - kPtsFirstMajor) * 256 + minor(st.st_rdev);
    char pts[32];
    std::snprintf(pts, sizeof pts, "/dev/pts/%u", number);
    const std::string dir = orvi::platform::PortLinkDir();
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char target[64];
        const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        if (std::strcmp(target, pts) == 0) {
          found = true;
          break;
        }
      }
      closedir(d);
    }
  }
  errno = saved;
  return found;
}

std::string SocketPath() { return orvi::platform::RunDir() + "/" + kControlSocketName; }

// kAskOk with the reply, or the failure.
int Ask(const ControlRequest& request, int fd, char (&reply)[kControlMessageMax],
        int timeout_ms = kAnswerMs, bool interruptible = false) {
  return AskDriver(SocketPath().c_str(), request, fd, reply, sizeof reply, timeout_ms,
                   interruptible);
}

bool AskReport(const ControlRequest& request, int fd, PortReport* report) {
  char reply[kControlMessageMax];
  return Ask(request, fd, reply) == kAskOk && ParsePortReport(reply, report) == 0;
}

// True when the driver took the data size and parity.
bool ForwardFormat(int fd, uint32_t cflag) {
  const FormatOverride f = FormatFromCflag(cflag);
  ControlRequest request;
  request.verb = ControlVerb::kFormat;
  request.data_bits = f.data_bits;
  request.parity = f.parity;
  char reply[kControlMessageMax];
  return Ask(request, fd, reply) == kAskOk && std::strncmp(reply, "OK", 2) == 0;
}

uint32_t ReportedCflag(int fd, uint32_t cflag) {
  ControlRequest request;
  request.verb = ControlVerb::kStatus;
  PortReport report;
  if (!AskReport(request, fd, &report) || !report.format_override) return cflag;
  return ApplyFormatToCflag(cflag, report.data_bits, report.parity);
}

uint32_t LoadCflag(const void* termios_arg) {
  uint32_t cflag;
  std::memcpy(&cflag, static_cast<const char*>(termios_arg) + kCflagOffset, sizeof cflag);
  return cflag;
}

void StoreCflag(void* termios_arg, uint32_t cflag) {
  std::memcpy(static_cast<char*>(termios_arg) + kCflagOffset, &cflag, sizeof cflag);
}

// The modem-line ioctls on a virtual port; -2 when the driver cannot be asked (the C library
// then answers as it would for a pty).
int ModemIoctl(int fd, unsigned long request_code, void* arg) {
  ControlRequest request;
  char reply[kControlMessageMax];
  PortReport report;
  switch (request_code) {
    case TIOCMGET: {
      if (arg == nullptr) break;
      request.verb = ControlVerb::kStatus;
      if (!AskReport(request, fd, &report)) return -2;
      const int bits = TiocmFromReport(report);
      std::memcpy(arg, &bits, sizeof bits);
      return 0;
    }
    case TIOCMSET:
    case TIOCMBIS:
    case TIOCMBIC: {
      if (arg == nullptr) break;
      int bits;
      std::memcpy(&bits, arg, sizeof bits);
      request.verb = ControlVerb::kModem;
      request.op = request_code == TIOCMSET   ? ModemOp::kSet
                   : request_code == TIOCMBIS ? ModemOp::kBis
                                              : ModemOp::kBic;
      request.mask = static_cast<uint32_t>(bits);
      if (Ask(request, fd, reply) != kAskOk) return -2;
      // Refused only for a port the caller does not hold (it was hung up).
      if (std::strncmp(reply, "OK", 2) != 0) {
        errno = EIO;
        return -1;
      }
      return 0;
    }
    case TIOCEXCL:
    case TIOCNXCL: {
      request.verb = ControlVerb::kExclusive;
      request.exclusive = request_code == TIOCEXCL;
      if (Ask(request, fd, reply) != kAskOk) return -2;
      if (std::strncmp(reply, "OK", 2) != 0) {
        errno = EIO;
        return -1;
      }
      return 0;
    }
    case TIOCMIWAIT: {
      request.verb = ControlVerb::kWait;
      request.mask = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
      const int r = Ask(request, fd, reply, -1);
      if (r == kAskNoDriver) return -2;
      if (r != kAskOk || std::strncmp(reply, "OK", 2) != 0) {
        errno = EIO;  // the port was hung up
        return -1;
      }
      return 0;
    }
    default:
      break;
  }
  return -2;
}

// After the C library opened `fd`: a virtual port waits for its session. The result for the
// caller: `fd`, or -1 with errno (the descriptor closed).
int AfterOpen(int fd) {
  if (fd < 0 || !IsVirtualPort(fd)) return fd;
  ControlRequest request;
  request.verb = ControlVerb::kOpen;
  char reply[kControlMessageMax];
  const int r = Ask(request, fd, reply, -1, true);
  if (r == kAskNoDriver) return fd;  // no driver: a plain pty
  int error = 0;
  if (r == kAskInterrupted) {
    error = EINTR;
  } else if (r != kAskOk) {
    error = ENXIO;
  } else if (std::strncmp(reply, "OK", 2) != 0) {
    error = std::strncmp(reply, "ERR EBUSY", 9) == 0    ? EBUSY
            : std::strncmp(reply, "ERR EACCES", 10) == 0 ? EACCES
                                                         : ENXIO;
  }
  if (error == 0) return fd;
  close(fd);
  errno = error;
  return -1;
}

bool HasMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

// The mode argument after `flags`, which is there only when they ask for one.
mode_t ModeArg(int flags, va_list ap) { return HasMode(flags) ? va_arg(ap, mode_t) : 0; }

// The C library's open (`real`, null when it has none), then the wait of a virtual port.
template <typename Fn, typename... Args>
int OpenAndWait(Fn real, Args... args) {
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  return AfterOpen(real(args...));
}

}  // namespace

extern "C" {

// An open passed on to the C library's function of the same name, found once per wrapper; a
// virtual port's session is then waited for. The forms that take a mode read it only when the
// flags ask for one; the checked forms a program built with _FORTIFY_SOURCE calls take none.
#define ORVI_UNPAREN(...) __VA_ARGS__
#define ORVI_OPEN_WRAPPER(name, Fn, params, args)                  \
  __attribute__((visibility("default"))) int name params {        \
    static Fn real = Next<Fn>(#name);                             \
    va_list ap;                                                   \
    va_start(ap, flags);                                          \
    const mode_t mode = ModeArg(flags, ap);                       \
    va_end(ap);                                                   \
    return OpenAndWait(real, ORVI_UNPAREN args, mode);            \
  }
#define ORVI_CHECKED_OPEN_WRAPPER(name, Fn, params, args)          \
  __attribute__((visibility("default"))) int name params {        \
    static Fn real = Next<Fn>(#name);                             \
    return OpenAndWait(real, ORVI_UNPAREN args);                  \
  }

ORVI_OPEN_WRAPPER(open, OpenFn, (const char* path, int flags, ...), (path, flags))
ORVI_OPEN_WRAPPER(open64, OpenFn, (const char* path, int flags, ...), (path, flags))
ORVI_OPEN_WRAPPER(openat, OpenatFn, (int dir, const char* path, int flags, ...), (dir, path, flags))
ORVI_OPEN_WRAPPER(openat64, OpenatFn, (int dir, const char* path, int flags, ...),
                  (dir, path, flags))
ORVI_CHECKED_OPEN_WRAPPER(__open_2, Open2Fn, (const char* path, int flags), (path, flags))
ORVI_CHECKED_OPEN_WRAPPER(__open64_2, Open2Fn, (const char* path, int flags), (path, flags))
ORVI_CHECKED_OPEN_WRAPPER(__openat_2, Openat2Fn, (int dir, const char* path, int flags),
                          (dir, path, flags))
ORVI_CHECKED_OPEN_WRAPPER(__openat64_2, Openat2Fn, (int dir, const char* path, int flags),
                          (dir, path, flags))

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  IoctlFn real = RealIoctl();
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  switch (request) {
    case TIOCMGET:
    case TIOCMSET:
    case TIOCMBIS:
    case TIOCMBIC:
    case TIOCMIWAIT:
    case TIOCEXCL:
    case TIOCNXCL:
      if (IsVirtualPort(fd)) {
        const int r = ModemIoctl(fd, request, arg);
        if (r != -2) return r;
      }
      break;
    case kTcsets:
    case kTcsetsw:
    case kTcsetsf:
    case kTcsets2:
    case kTcsetsw2:
    case kTcsetsf2:
      if (arg != nullptr && IsVirtualPort(fd)) ForwardFormat(fd, LoadCflag(arg));
      break;
    case kTcgets:
    case kTcgets2: {
      const int r = real(fd, request, arg);
      if (r == 0 && arg != nullptr && IsVirtualPort(fd)) {
        StoreCflag(arg, ReportedCflag(fd, LoadCflag(arg)));
      }
      return r;
    }
    default:
      break;
  }
  return real(fd, request, arg);
}

__attribute__((visibility("default"))) int tcsetattr(int fd, int action, const struct termios* t) {
  TcsetattrFn real = RealTcsetattr();
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  if (t != nullptr && IsVirtualPort(fd) && ForwardFormat(fd, t->c_cflag)) {
    // The C library checks that the tty kept CSIZE and PARENB and fails the call when a pty
    // forced 8N1; the line has the asked-for format, so give the pty what it keeps.
    struct termios kept = *t;
    kept.c_cflag = ApplyFormatToCflag(kept.c_cflag, 8, 0);
    return real(fd, action, &kept);
  }
  return real(fd, action, t);
}

__attribute__((visibility("default"))) int tcgetattr(int fd, struct termios* t) {
  TcgetattrFn real = RealTcgetattr();
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  const int r = real(fd, t);
  if (r == 0 && t != nullptr && IsVirtualPort(fd)) t->c_cflag = ReportedCflag(fd, t->c_cflag);
  return r;
}

}  // extern "C"
