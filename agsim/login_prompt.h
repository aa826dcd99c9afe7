#pragma once
// The plain-text login a line asks for before it carries data, as a terminal server does:
// "Login: ", a name line, "Password: ", a password line, then "Login successful" or
// "Login incorrect" (and the prompt again, up to three tries). No I/O: client text goes in,
// text for the client comes out.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "agsim/config.h"

namespace orvi::agsim {

inline constexpr char kLoginPrompt[] = "Login: ";
inline constexpr char kPasswordPrompt[] = "Password: ";
inline constexpr char kLoginSuccess[] = "\r\nLogin successful\r\n";
inline constexpr char kLoginIncorrect[] = "\r\nLogin incorrect\r\n";

class LoginPrompt {
 public:
  enum class State { kName, kPassword, kLoggedIn, kRefused };
  static constexpr int kMaxTries = 3;
  // A typed line longer than this is kept only to this length (and so never matches).
  static constexpr size_t kMaxField = 32;

  explicit LoginPrompt(std::vector<User> users) : users_(std::move(users)) {}

  void Start(std::vector<uint8_t>& to_client);

  // Takes client bytes; returns how many it consumed. Once logged in it consumes at most the
  // LF or NUL that ends the password line: the rest is line data. Keep calling it.
  size_t Feed(std::span<const uint8_t> in, std::vector<uint8_t>& to_client);

  State state() const { return state_; }
  const std::string& user() const { return name_; }

 private:
  void EndOfField(std::vector<uint8_t>& to_client);
  static void Put(std::vector<uint8_t>& out, const char* text);

  std::vector<User> users_;
  State state_ = State::kName;
  std::string field_;
  std::string name_;
  int tries_ = 0;
  bool after_cr_ = false;
};

}  // namespace orvi::agsim
