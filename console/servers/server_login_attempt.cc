/*
 * Decides how a Server Login attempt goes. It reads the server's line list for its protocol text
 * and login-needed flag, and calls the library's login only for a DADI server. For any other
 * server, the state is settled from that flag or from the stored IP server protocol.
 * ViewOfLoginResult maps a login call's result to status text, icon and state, and the two After
 * functions turn the final state into a tree image number and status bar text.
 */
#include "console/servers/server_login_attempt.h"

#include <cstring>

#include "common/ip_server_list.h"
#include "contracts/norvane.h"
#include "contracts/norvane_types.h"

namespace orvi::console {

LoginResultView ViewOfLoginResult(int result) {
  switch (result) {
    case kNorvaneFailure: return {"Communications Error", LoginIcon::kFailure, LoginState::kFailed};
    case kInvalidUser: return {"Invalid UserName", LoginIcon::kFailure, LoginState::kFailed};
    case kInvalidPassword: return {"Invalid Password", LoginIcon::kFailure, LoginState::kFailed};
    case kLoginAccepted:
    case kLoginAcceptedMarked:
      return {"Login Successful", LoginIcon::kSuccess, LoginState::kLoggedIn};
    // Any other result shows nothing new and leaves the state undecided.
    default: return {};
  }
}

LoginAttempt AttemptServerLogin(Norvane& norvane, const std::string& server_name, NetworkKind kind,
                                const std::string& login_name, const std::string& password) {
  LoginAttempt attempt;
  // Only the protocol text and the login-needed flag are wanted from the line list.
  LineRecord lines[kMaxLines] = {};
  char protocol[kProtocolTextSize] = {};
  int login_needed = 0;
  uint32_t address = 0;
  if (kind == NetworkKind::kIp) {
    // The lookup's result is not checked; the address starts at 0, so a server with no entry is
    // listed and logged in to with 0.
    common::LookupIpServerAddress(server_name.c_str(), &address);
    norvane.ListIpServerLines(address, server_name.c_str(), lines, protocol, &login_needed);
  } else if (norvane.ListIpxServerLines(server_name.c_str(), lines) >= 0) {
    std::memcpy(protocol, kServerTypeDadi.data(), kServerTypeDadi.size());
  }
  // Terminates the text whatever the library or the copy wrote, so the comparison below, which
  // reads up to the terminator, stays inside the buffer.
  protocol[kProtocolTextSize - 1] = '\0';

  if (kServerTypeDadi == protocol) {
    attempt.called_login = true;
    const int result =
        kind == NetworkKind::kIp
            ? norvane.LoginIpServer(address, server_name.c_str(), login_name.c_str(),
                                    password.c_str())
            : norvane.LoginIpxServer(server_name.c_str(), login_name.c_str(), password.c_str());
    attempt.shown = ViewOfLoginResult(result);
    attempt.state = attempt.shown.state;
    return attempt;
  }
  // Only a flag of exactly 1 counts as logged in without a login; for IPX the flag stays 0.
  if (login_needed == 1) {
    attempt.no_login_needed = true;
    attempt.state = LoginState::kLoggedIn;
    return attempt;
  }
  attempt.state = LoginState::kFailed;
  // A stored IP server protocol of VORI also counts as logged in without a login; a failed read
  // leaves the state failed.
  char server_protocol[common::kIpServerEntryBytes] = {};
  if (common::ReadIpServerProtocol(server_name.c_str(), server_protocol, sizeof server_protocol) ==
          0 &&
      kServerTypeVori == server_protocol) {
    attempt.state = LoginState::kLoggedIn;
    attempt.no_login_needed = true;
  }
  return attempt;
}

std::optional<int> TreeImageAfterLogin(LoginState state, bool no_login_needed) {
  switch (state) {
    // no_login_needed only changes the image of a logged-in server.
    case LoginState::kLoggedIn: return no_login_needed ? 8 : 6;
    case LoginState::kFailed: return 7;
    case LoginState::kUndecided: break;
  }
  return std::nullopt;
}

std::optional<std::string> StatusTextAfterLogin(const std::string& server_name, LoginState state) {
  switch (state) {
    case LoginState::kLoggedIn: return "Login : " + server_name + ":Success";
    case LoginState::kFailed: return "Login : " + server_name + ":Failure";
    case LoginState::kUndecided: break;
  }
  return std::nullopt;
}

}  // namespace orvi::console
