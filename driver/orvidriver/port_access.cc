/*
 * Pure checks for control-socket peers: whether credentials pass the kernel-style read-write
 * permission test on a node, and whether open-file flags mean read-write.
 */
#include "driver/orvidriver/port_access.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace orvi::driver {

bool MayReadWrite(const PeerCredentials& peer, uid_t owner, gid_t group, mode_t mode) {
  if (!peer.known) return false;
  if (peer.uid == 0) return true;
  // The owner is judged by the owner bits alone: mode 0066 refuses the owner while others pass.
  if (peer.uid == owner) return (mode & (S_IRUSR | S_IWUSR)) == (S_IRUSR | S_IWUSR);
  const bool member = peer.gid == group ||
                      std::find(peer.groups.begin(), peer.groups.end(), group) != peer.groups.end();
  if (member) return (mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  return (mode & (S_IROTH | S_IWOTH)) == (S_IROTH | S_IWOTH);
}

bool FlagsReadWrite(int flags) {
  if ((flags & O_PATH) == O_PATH) return false;
  return (flags & O_ACCMODE) == O_RDWR;
}

}  // namespace orvi::driver
