#include "console/servers/login_combination.h"

namespace orvi::console {

bool IsAllowedLoginCombination(const FilledLoginFields& f) {
  struct Row {
    bool login_prompt, password_prompt, login_name, password;
  };
  // A password prompt needs a login prompt; without any prompt a name and password go together
  // or not at all; a login prompt alone never asks for a password.
  static constexpr Row kAllowed[] = {
      {false, false, false, false}, {false, false, true, true}, {true, false, false, false},
      {true, false, true, false},   {true, true, false, false}, {true, true, false, true},
      {true, true, true, false},    {true, true, true, true},
  };
  for (const Row& r : kAllowed) {
    if (r.login_prompt == f.login_prompt && r.password_prompt == f.password_prompt &&
        r.login_name == f.login_name && r.password == f.password) {
      return true;
    }
  }
  return false;
}

}  // namespace orvi::console
