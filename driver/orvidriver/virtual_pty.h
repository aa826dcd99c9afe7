#pragma once
// A pseudo-terminal that plays one serial port: the master stays with the driver in packet
// mode; applications open the slave. Closing the master hangs the slave up, which is how the
// driver drops an application off a port.
//
// Move-only; used by the driver's thread only.

#include <sys/types.h>

#include <string>

#include "platform/unique_fd.h"

namespace orvi::driver {

class VirtualPty {
 public:
  // Opens a master, unlocks its slave and configures the port (packet mode, raw 9600 8N1,
  // EXTPROC). 0, or -1 with errno.
  int Create();

  bool Valid() const { return master_.Valid(); }
  int master() const { return master_.Get(); }
  const std::string& slave_path() const { return slave_path_; }
  dev_t slave_device() const { return slave_device_; }

  // True while no application has the slave open (the master reports a hang-up then).
  bool SlaveClosed() const;

  // Reads away status packets waiting on the master without taking application data; used
  // after the driver's own settings calls, which the pty reports like the application's.
  void DropStatusPackets();

  // Closes the master: every application holding the slave sees a hang-up.
  void HangUp();

  // A descriptor of the slave of the driver's own, to see how much the application has still
  // to read. Its open and close are seen by a watch on the node like an application's.
  platform::UniqueFd OpenPeer() const;

 private:
  platform::UniqueFd master_;
  std::string slave_path_;
  dev_t slave_device_ = 0;
};

}  // namespace orvi::driver
