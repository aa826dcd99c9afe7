#pragma once
// Server requests over TCP: one request frame on a fresh connection, one reply frame, then the
// server closes. Line lists and logins.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "norvane/wire/frame.h"

namespace orvi::norvane::wire {

// ListLinesReply.status and LoginReply.result for a name the server does not answer to.
inline constexpr uint8_t kServerOk = 0;
inline constexpr uint8_t kServerUnknown = 1;

struct ListLinesRequest {
  std::string server_name;  // empty: the server listening here, whatever its name

  bool operator==(const ListLinesRequest&) const = default;
};

struct WireLine {
  std::string general;   // up to 16 characters
  std::string specific;  // up to 16 characters
  uint8_t state = 0;     // 0 free, anything else busy

  bool operator==(const WireLine&) const = default;
};

struct ListLinesReply {
  uint8_t status = kServerOk;   // kServerOk or kServerUnknown
  std::string server_name;      // the answering server's own name
  std::string type;             // "DADI", "VORI" or empty
  uint8_t login_needed = 0;     // 0 or 1
  std::vector<WireLine> lines;  // at most 64

  bool operator==(const ListLinesReply&) const = default;
};

struct LoginRequest {
  std::string server_name;
  std::string login_name;  // may start with the mark byte 0x80
  std::string password;

  bool operator==(const LoginRequest&) const = default;
};

struct LoginReply {
  // 14 invalid user name, 15 invalid password, 16 accepted, 17 accepted with a marked name;
  // kServerUnknown when the name is not the server's.
  uint8_t result = 0;

  bool operator==(const LoginReply&) const = default;
};

int EncodeListLinesRequest(const ListLinesRequest& m, std::vector<uint8_t>* out);
int EncodeListLinesReply(const ListLinesReply& m, std::vector<uint8_t>* out);
int EncodeLoginRequest(const LoginRequest& m, std::vector<uint8_t>* out);
int EncodeLoginReply(const LoginReply& m, std::vector<uint8_t>* out);

int DecodeListLinesRequest(std::span<const uint8_t> payload, ListLinesRequest* out);
int DecodeListLinesReply(std::span<const uint8_t> payload, ListLinesReply* out);
int DecodeLoginRequest(std::span<const uint8_t> payload, LoginRequest* out);
int DecodeLoginReply(std::span<const uint8_t> payload, LoginReply* out);

}  // namespace orvi::norvane::wire
