/*
 * Wraps TCGETS2 and the termios2 set ioctls, retrying on EINTR, to read and rewrite a pty's
 * settings. Each public call reads the current settings first and changes only the fields it
 * needs.
 */
#include "driver/orvidriver/tty_control.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace orvi::driver {

namespace {

int Get(int fd, termios2* t) {
  int r;
  do {
    r = ioctl(fd, TCGETS2, t);
  } while (r != 0 && errno == EINTR);
  // Any failure becomes -1, with errno left from the failed ioctl.
  return r == 0 ? 0 : -1;
}

int Set(int fd, unsigned long request, const termios2* t) {
  int r;
  do {
    r = ioctl(fd, request, t);
  } while (r != 0 && errno == EINTR);
  return r == 0 ? 0 : -1;
}

}  // namespace

int MakeRawPort(int fd) {
  termios2 t{};
  if (Get(fd, &t) != 0) return -1;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | IXANY);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_lflag |= EXTPROC;
  // CBAUD shifted by IBSHIFT is the input-rate field; clearing both leaves B9600 and the exact
  // c_ispeed and c_ospeed as the only rate.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD |
                                      (CBAUD << IBSHIFT));
  t.c_cflag |= CS8 | CREAD | CLOCAL | B9600;
  t.c_ispeed = 9600;
  t.c_ospeed = 9600;
  // VMIN 1 and VTIME 0: a read blocks until at least one byte arrives, with no timer.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return Set(fd, TCSETS2, &t);
}

int ReadTtyLine(int fd, TtyLine* out) {
  termios2 t{};
  if (Get(fd, &t) != 0) return -1;
  out->cflag = t.c_cflag;
  out->lflag = t.c_lflag;
  out->output_rate = t.c_ospeed;
  return 0;
}

int KeepExtproc(int fd) {
  termios2 t{};
  if (Get(fd, &t) != 0) return -1;
  // Skipping the write when EXTPROC is already on avoids a settings change that the pty would
  // report.
  if ((t.c_lflag & EXTPROC) != 0) return 0;
  t.c_lflag |= EXTPROC;
  return Set(fd, TCSETS2, &t) == 0 ? 1 : -1;
}

int DiscardSlaveInput(int fd) {
  termios2 t{};
  if (Get(fd, &t) != 0) return -1;
  t.c_lflag |= EXTPROC;
  // Set with flush: on a master this flushes the slave's input queue.
  return Set(fd, TCSETSF2, &t);
}

}  // namespace orvi::driver
