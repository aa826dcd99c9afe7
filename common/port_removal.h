#pragma once
// Taking ports away: a port key goes together with its mapping record and its serial device map
// entry.

namespace orvi::common {

struct PortRemoval {
  int key = 0;           // as DeletePortKey: 1 deleted, 0 no key had that name, -1 not deletable
  int mappings = 0;      // mapping records deleted (-1: product key not opened)
  int serial_entry = -1;  // as DeleteSerialCommEntryFor: 0 deleted, -1 none
};

// Deletes the port key whose DosDevices is port_name and, when one matched, the port's mapping
// record; then, whether or not a key matched, the serial device map entry whose data is the port
// name (a stale entry goes too).
PortRemoval DeletePort(const char* port_name);

// Deletes every port key, each with the mapping record named by its DosDevices, then every serial
// device map entry of this system. A key that cannot be deleted ends the key deletion (it would
// be found first again and again). Returns the number of keys deleted, -1 when the parameters key
// cannot be opened (nothing is deleted then).
int DeleteAllPorts();

}  // namespace orvi::common
