#pragma once
// What agsim emulates: servers, their lines and users, read from a small INI-like file.
// The parser is a pure function over the file's text; the daemon checks addresses and binds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvi::agsim {

// Limits of the data model. Server names fill the clients' 48-byte slots; line names may be as
// long as a mapping holds (16), though classic line records keep only 8 and 14 of them.
inline constexpr size_t kMaxServerName = 47;
inline constexpr size_t kMaxGeneralName = 16;
inline constexpr size_t kMaxSpecificName = 16;
inline constexpr size_t kMaxUserField = 16;
inline constexpr size_t kMaxServers = 16;
inline constexpr size_t kMaxLinesPerServer = 64;

// A TCP or UDP port setting: absent (no listener), 0 (the system picks one) or fixed.
inline constexpr int kPortOff = -1;

enum class BackendKind { kEcho, kPty, kRelay };

// How a QEN line ends when it drops its client: closed without a word, or after a termination
// event. Telnet and raw clients are always just closed.
enum class DropEvent { kClose, kNormal, kSupervisor, kIdle, kAbnormal, kBadPacket };

// How a line that a client holds turns newcomers away on its Telnet and raw ports: by TCP
// itself (its ports stop listening), or by accepting and resetting them, which lets agsim give
// the line at once to a newcomer whose predecessor has left but was not yet seen to leave.
enum class InUse { kRefuse, kAccept };

struct User {
  std::string name;
  std::string password;
  bool super = false;  // logs in with the "supervisor" result instead of the plain one
};

struct ServerConfig {
  std::string name;
  std::string type;     // "DADI" or "VORI"
  std::string address;  // IPv4 literal; empty: the daemon's listen address
  uint8_t ipx_network[4] = {};
  uint8_t ipx_node[6] = {};
  bool has_ipx = false;  // answers IPX discovery with the address above
  bool login = false;  // the server asks for a login (server protocol and line prompts)
  std::vector<User> users;
  int port = 0;  // server protocol and QEN lines (TCP)
  uint32_t delay_ms = 0;
};

struct LineConfig {
  std::string server;
  std::string general;
  std::string specific;
  bool busy = false;  // listed busy, refuses every connection
  BackendKind backend = BackendKind::kEcho;
  std::string relay_address;  // IPv4 literal, for kRelay
  uint16_t relay_port = 0;
  int telnet_port = 0;
  int raw_port = 0;
  std::optional<bool> login;  // prompts for a login; unset: the server's setting
  uint32_t drop_after = 0;    // bytes to the client before the line drops it; 0 never
  DropEvent drop_with = DropEvent::kClose;
  uint32_t delay_ms = 0;      // silence after accepting before anything is answered
  InUse in_use = InUse::kRefuse;
};

struct Config {
  int discovery_port = kPortOff;  // UDP
  std::vector<ServerConfig> servers;
  std::vector<LineConfig> lines;

  const ServerConfig* FindServer(std::string_view name) const;
  bool LineLogin(const LineConfig& line) const;
};

struct ConfigError {
  int line = 0;  // 1-based line of the file; 0 when the error concerns the whole file
  std::string message;
};

// 0 on success; -1 with `error` filled. `out` is replaced only on success.
int ParseConfig(std::string_view text, Config* out, ConfigError* error);

// Reads and parses a file; -1 with error->message naming the problem.
int LoadConfigFile(const std::string& path, Config* out, ConfigError* error);

// The configuration file's documentation, shown by --help and in the README.
extern const char kConfigHelp[];

}  // namespace orvi::agsim
