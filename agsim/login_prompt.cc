#include "agsim/login_prompt.h"

#include <cstring>

namespace orvi::agsim {

void LoginPrompt::Put(std::vector<uint8_t>& out, const char* text) {
  out.insert(out.end(), text, text + std::strlen(text));
}

void LoginPrompt::Start(std::vector<uint8_t>& to_client) { Put(to_client, kLoginPrompt); }

size_t LoginPrompt::Feed(std::span<const uint8_t> in, std::vector<uint8_t>& to_client) {
  size_t used = 0;
  while (used < in.size() && (state_ == State::kName || state_ == State::kPassword)) {
    uint8_t c = in[used++];
    // A line ends with CR, LF, CR LF or CR NUL: the byte after a CR is swallowed if it is LF
    // or NUL.
    if (after_cr_) {
      after_cr_ = false;
      if (c == '\n' || c == 0) continue;
    }
    if (c == '\r' || c == '\n') {
      after_cr_ = c == '\r';
      EndOfField(to_client);
      continue;
    }
    if (field_.size() < kMaxField) field_.push_back(static_cast<char>(c));
  }
  // The byte swallowed after the password's CR belongs to the login, not to the line, even
  // when it comes in a later read.
  if (state_ == State::kLoggedIn && after_cr_ && used < in.size()) {
    after_cr_ = false;
    if (in[used] == '\n' || in[used] == 0) ++used;
  }
  return used;
}

void LoginPrompt::EndOfField(std::vector<uint8_t>& to_client) {
  if (state_ == State::kName) {
    name_ = field_;
    field_.clear();
    state_ = State::kPassword;
    Put(to_client, kPasswordPrompt);
    return;
  }
  const std::string password = field_;
  field_.clear();
  for (const auto& u : users_) {
    if (u.name == name_ && u.password == password) {
      state_ = State::kLoggedIn;
      Put(to_client, kLoginSuccess);
      return;
    }
  }
  Put(to_client, kLoginIncorrect);
  if (++tries_ >= kMaxTries) {
    state_ = State::kRefused;
    return;
  }
  state_ = State::kName;
  Put(to_client, kLoginPrompt);
}

}  // namespace orvi::agsim
