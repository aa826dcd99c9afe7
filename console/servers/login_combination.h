#pragma once
// Which of the four login fields may be filled together. Both login dialogs check this before
// anything else; every combination not in the table is refused with "Invalid Entry, Please
// Re-enter".

namespace orvi::console {

struct FilledLoginFields {
  bool login_prompt = false;
  bool password_prompt = false;
  bool login_name = false;
  bool password = false;
};

bool IsAllowedLoginCombination(const FilledLoginFields& filled);

}  // namespace orvi::console
