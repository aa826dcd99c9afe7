#pragma once
// The work behind the Server Login dialog's "&Login", without widgets: learn what kind of server
// it is, log in where it asks for a login, and say what the dialog shows afterwards. The dialog
// stores the login entry itself when the outcome is "logged in".
//
// UI thread (it calls the network library synchronously, as the dialog does under a wait cursor).

#include <optional>
#include <string>

namespace orvi {
class Norvane;
}

namespace orvi::console {

enum class NetworkKind { kIp = 1, kIpx = 2 };
enum class LoginState { kUndecided = 0, kFailed = 1, kLoggedIn = 2 };
enum class LoginIcon { kNone, kSuccess, kFailure };

// One row of the login result table: what a login call's result shows.
struct LoginResultView {
  std::optional<std::string> status_text;  // empty: the status text stays as it was
  LoginIcon icon = LoginIcon::kNone;
  LoginState state = LoginState::kUndecided;
};
LoginResultView ViewOfLoginResult(int result);

struct LoginAttempt {
  LoginState state = LoginState::kUndecided;
  bool no_login_needed = false;
  LoginResultView shown;       // what the dialog shows (status text, icon)
  bool called_login = false;   // a login call was made (the dialog's wait cursor spans it)
};

// Learns the server's protocol text and login-needed flag from its line list: an IP server with
// the address of its IP server entry when it has one (else 0), an IPX server with the IPX line
// list (which reports no type; a server that answers there is logged in to like a "DADI" one).
// A "DADI" server gets the login call of its kind; any other is logged in when its lines need no
// login, or when its IP server entry says "VORI".
LoginAttempt AttemptServerLogin(Norvane& norvane, const std::string& server_name, NetworkKind kind,
                                const std::string& login_name, const std::string& password);

// What the caller shows once the dialog has ended: the tree image of a server item (6 logged in,
// 7 failed, 8 logged in without a login), nothing for an undecided login.
std::optional<int> TreeImageAfterLogin(LoginState state, bool no_login_needed);

// The status bar text for a login started from the list, in the login workers' words.
std::optional<std::string> StatusTextAfterLogin(const std::string& server_name, LoginState state);

}  // namespace orvi::console
