#pragma once
// The QEN address check: before a QEN line is opened, the session logs in to its server
// through the network library; the result decides whether and how the line is opened.

#include <cstddef>

#include "contracts/connect_record.h"
#include "contracts/norvane.h"

namespace orvi::connect {

// The library's login result, unchanged (16 or 17 accepted), or -1 for a record whose network
// kind is neither IP nor IPX. IP logins carry the record's address, server name, login name
// and password; IPX logins the same without the address.
int CheckQenServer(const ConnectRecord& record, Norvane& norvane);

// Mark byte, up to 16 characters of name, terminator.
inline constexpr size_t kQenLoginNameSize = 18;

// The login name a QEN open is given, after a check result of 16 or 17.
struct QenLogin {
  char name[kQenLoginNameSize];
};

// For 17 the login name is marked: the mark byte 0x80 goes first and the name follows it. The
// record's 17-byte slot takes the mark and the first 15 characters (it has no room for more),
// while the returned name carries the mark and the whole name, so a 16-character name still
// reaches the library intact. For any other result the record is left alone and the returned
// name is the record's own.
QenLogin PrepareQenLogin(ConnectRecord& record, int check_result);

}  // namespace orvi::connect
