/*
 * Runs the QEN server login check and prepares the login name a QEN open gets. CheckQenServer
 * passes terminated copies of the record's server name, login name and password to the IP or IPX
 * login. PrepareQenLogin turns that result into the name handed to OpenQenLine and rewrites the
 * record's login slot when the result is the marked one.
 */
#include "Service/connect/qen_server_check.h"

#include <cstring>

#include "Service/connect/slot_copy.h"
#include "contracts/norvane_types.h"

namespace orvi::connect {

int CheckQenServer(const ConnectRecord& record, Norvane& norvane) {
  const SlotCopy<sizeof record.server_name> server(record.ServerName());
  const SlotCopy<sizeof record.login_name> login(record.LoginName());
  const SlotCopy<sizeof record.password> password(record.Password());
  switch (record.network_kind) {
    case ConnectRecord::kNetworkIp:
      return norvane.LoginIpServer(record.address, server.c_str(), login.c_str(),
                                   password.c_str());
    case ConnectRecord::kNetworkIpx:
      return norvane.LoginIpxServer(server.c_str(), login.c_str(), password.c_str());
    default:
      return -1;
  }
}

QenLogin PrepareQenLogin(ConnectRecord& record, int check_result) {
  QenLogin login{};
  // An unterminated slot could give 17 characters; a login name has at most 16.
  const std::string_view name = record.LoginName().substr(0, kQenLoginNameSize - 2);
  // Unmarked: the name goes in as is, and the zero-initialised array supplies the terminator.
  if (check_result != kLoginAcceptedMarked) {
    std::memcpy(login.name, name.data(), name.size());
    return login;
  }
  login.name[0] = static_cast<char>(kMarkedLoginPrefix);
  std::memcpy(login.name + 1, name.data(), name.size());

  char marked[sizeof record.login_name] = {};
  marked[0] = static_cast<char>(kMarkedLoginPrefix);
  // For a 16-character name, the 17-byte slot gets the mark, 15 characters and a terminator, while
  // login.name holds the mark and all 16.
  const size_t room = sizeof marked - 2;  // mark and terminator
  std::memcpy(marked + 1, name.data(), name.size() < room ? name.size() : room);
  // The whole slot is overwritten, so no bytes of the old name remain.
  std::memcpy(record.login_name, marked, sizeof marked);
  return login;
}

}  // namespace orvi::connect
