#include "driver/orvidriver/virtual_pty.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "driver/orvidriver/tty_control.h"

namespace orvi::driver {

namespace {

// Serial ports belong to the group "dialout" on Debian; a daemon running as root hands its
// ports to that group, so users who may use serial ports may use these.
void ShareWithSerialUsers(const std::string& path) {
  if (geteuid() != 0) return;
  const group* g = getgrnam("dialout");
  if (g == nullptr) return;
  if (chown(path.c_str(), 0, g->gr_gid) == 0) chmod(path.c_str(), 0660);
}

}  // namespace

int VirtualPty::Create() {
  platform::UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!master) return -1;
  if (grantpt(master.Get()) != 0 || unlockpt(master.Get()) != 0) return -1;
  char name[64];
  if (ptsname_r(master.Get(), name, sizeof name) != 0) return -1;
  int on = 1;
  if (ioctl(master.Get(), TIOCPKT, &on) != 0) return -1;
  if (MakeRawPort(master.Get()) != 0) return -1;
  struct stat st{};
  if (stat(name, &st) != 0) return -1;
  // One open and close of our own, before anyone watches the node: from then on the master
  // reports a hang-up exactly while no application has the slave open.
  {
    platform::UniqueFd slave(open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!slave) return -1;
  }
  ShareWithSerialUsers(name);
  master_ = std::move(master);
  slave_path_ = name;
  slave_device_ = st.st_rdev;
  DropStatusPackets();
  return 0;
}

bool VirtualPty::SlaveClosed() const {
  pollfd p{master_.Get(), 0, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0;
}

void VirtualPty::DropStatusPackets() {
  // A status packet is one byte; a read of one byte never takes application data (it would
  // return the 0 status byte alone and leave the data).
  for (int i = 0; i < 8; ++i) {
    pollfd p{master_.Get(), POLLPRI, 0};
    if (poll(&p, 1, 0) <= 0 || (p.revents & POLLPRI) == 0) return;
    uint8_t status = 0;
    if (read(master_.Get(), &status, 1) != 1 || status == 0) return;
  }
}

platform::UniqueFd VirtualPty::OpenPeer() const {
  if (!master_) return platform::UniqueFd();
  return platform::UniqueFd(
      ioctl(master_.Get(), TIOCGPTPEER, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
}

void VirtualPty::HangUp() {
  master_.Reset();
  slave_path_.clear();
  slave_device_ = 0;
}

}  // namespace orvi::driver
