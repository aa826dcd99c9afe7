#pragma once
// Who may use a port through the control socket: the kernel's read-and-write permission check
// on the port's pty, done for the peer at the other end of the socket. Pure.

#include <sys/types.h>

#include <vector>

namespace orvi::driver {

struct PeerCredentials {
  bool known = false;  // false: the socket did not say; such a peer may use nothing
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
  std::vector<gid_t> groups;  // supplementary groups
};

// Whether `peer` may open a node of `owner`, `group` and `mode` for reading and writing: root
// may; otherwise the owner's bits for the owner, else the group's bits for a member, else the
// others' bits (the first class that matches decides, as in the kernel).
bool MayReadWrite(const PeerCredentials& peer, uid_t owner, gid_t group, mode_t mode);

// Whether an open file's status flags (fcntl F_GETFL) read and write: O_RDWR and not O_PATH.
bool FlagsReadWrite(int flags);

}  // namespace orvi::driver
