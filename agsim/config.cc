/*
 * Parses the agsim INI-like configuration into a Config of servers and lines. ParseConfig runs a
 * fresh Parser over the text one line at a time: a header pushes a new ServerConfig or LineConfig
 * and switches the section, and each key then edits the entry pushed last. After the last line,
 * Finish fills defaults and rejects a server without a type or a fixed TCP port used twice on one
 * address. LoadConfigFile reads a whole file and puts its path and the line number in front of any
 * error.
 */
#include "agsim/config.h"

#include <arpa/inet.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace orvi::agsim {

// The limits in this text, like those in the Fail messages below, are written out literally, so
// changing a kMax constant updates neither.
const char kConfigHelp[] =
    "Configuration file (INI-like; '#' or ';' starts a comment line; keys are 'key = value'):\n"
    "\n"
    "  [agsim]\n"
    "  discovery = PORT|off     UDP port of the discovery responder (default off; 0 = any)\n"
    "\n"
    "  [server NAME]            an AG Server; NAME up to 47 characters, no blanks, no '?'\n"
    "  type = DADI|VORI         server type reported by discovery and the line list\n"
    "  address = A.B.C.D        address it listens on (default: --listen); loopback only\n"
    "                           unless --allow-remote\n"
    "  ipx = NNNNNNNN:NNNNNNNNNNNN  IPX network (8 hex digits) and node (12 hex digits); a\n"
    "                           server without one answers IP discovery only\n"
    "  login = yes|no           the server asks for a login (default no): server logins\n"
    "                           check the users, and its lines prompt \"Login:\"/\"Password:\"\n"
    "  user = NAME PASSWORD [super]  a user (repeatable; fields up to 16 characters);\n"
    "                           'super' users log in with the supervisor result\n"
    "  port = PORT              TCP port of the server protocol and QEN lines (default 0)\n"
    "  delay_ms = N             wait before every discovery or server protocol answer\n"
    "\n"
    "  [line SERVER SPECIFIC]   a line of SERVER (declared above); SPECIFIC up to 16 characters\n"
    "                           (classic line records keep 14 of them)\n"
    "  general = NAME           general line name, up to 16 characters (8 kept in classic line\n"
    "                           records; default: SPECIFIC)\n"
    "  state = free|busy        busy lines are listed busy and refuse every connection\n"
    "  backend = echo           loopback plug: data comes back, RTS drives CTS, DTR drives\n"
    "                           DSR and DCD (default)\n"
    "  backend = pty            a pseudo-terminal; its slave path is in the ports file\n"
    "  backend = relay A.B.C.D:PORT  each connection is relayed to that TCP address\n"
    "  telnet = PORT|off        Telnet with RFC 2217 (default 0)\n"
    "  raw = PORT|off           raw TCP, bytes only (default 0)\n"
    "  login = yes|no           prompt for a login on this line (default: the server's login)\n"
    "  drop_after = N           close the connection once N data bytes went to the client\n"
    "  drop_with = EVENT        how a QEN line is dropped: close (no word, the default), or\n"
    "                           after a termination event: normal, supervisor, idle, abnormal,\n"
    "                           bad-packet\n"
    "  delay_ms = N             after accepting, stay silent for N ms before answering\n"
    "  in_use = refuse|accept   while a client holds the line: refuse (default): its Telnet\n"
    "                           and raw ports do not listen, so TCP refuses newcomers; accept:\n"
    "                           they keep listening, a newcomer is accepted and reset at once,\n"
    "                           unless the holder's client has already hung up, when the\n"
    "                           newcomer gets the line (a client may reconnect at once)\n"
    "\n"
    "PORT is 0..65535; 0 lets the system choose. One client per line: a busy line's Telnet and\n"
    "raw ports do not listen, so connections to them are refused.\n";

// Linear search for the first server with that exact, case-sensitive name; the pointer points into
// servers and stops being valid once servers grows.
const ServerConfig* Config::FindServer(std::string_view name) const {
  for (const auto& s : servers) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// A line's own login setting wins when present; otherwise the server's applies, and a line whose
// server is not found gets false.
bool Config::LineLogin(const LineConfig& line) const {
  if (line.login) return *line.login;
  const ServerConfig* s = FindServer(line.server);
  return s != nullptr && s->login;
}

namespace {

enum class Section { kNone, kGlobal, kServer, kLine };

// Strips blanks and tabs from both ends but a carriage return from the end only, so lines of a
// file with CRLF endings parse like LF ones.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Splits on runs of blanks and tabs, so repeated separators yield no empty words: "a  b " gives
// "a" and "b".
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// Decimal only, and the whole string must be consumed: an empty string, a sign, inner blanks, a
// value too large for uint64_t or one above max all fail and leave out untouched.
bool ParseUint(std::string_view s, uint64_t max, uint64_t* out) {
  if (s.empty()) return false;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v > max) return false;
  *out = v;
  return true;
}

// "off" maps to kPortOff only when allow_off is set; otherwise the value must be 0 to 65535, so
// "off" for a server port is rejected.
bool ParsePort(std::string_view s, bool allow_off, int* out) {
  if (allow_off && s == "off") {
    *out = kPortOff;
    return true;
  }
  uint64_t v = 0;
  if (!ParseUint(s, 65535, &v)) return false;
  *out = static_cast<int>(v);
  return true;
}

// Case-sensitive: "Yes" or "TRUE" fail.
bool ParseBool(std::string_view s, bool* out) {
  if (s == "yes" || s == "on" || s == "true" || s == "1") {
    *out = true;
    return true;
  }
  if (s == "no" || s == "off" || s == "false" || s == "0") {
    *out = false;
    return true;
  }
  return false;
}

// inet_pton needs a terminated string, so the view is copied into a zeroed buffer; 15 characters
// is the longest dotted quad, as in 255.255.255.255.
bool IsIpv4(std::string_view s) {
  if (s.empty() || s.size() > 15) return false;
  char buf[16] = {};
  std::memcpy(buf, s.data(), s.size());
  in_addr a{};
  return inet_pton(AF_INET, buf, &a) == 1;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Needs exactly two digits per byte, high digit first, so "0a1B" gives 0x0A then 0x1B; on a bad
// digit the bytes before it are already written to out.
bool ParseHexBytes(std::string_view s, uint8_t* out, size_t n) {
  if (s.size() != n * 2) return false;
  for (size_t i = 0; i < n; ++i) {
    int hi = HexDigit(s[2 * i]);
    int lo = HexDigit(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return true;
}

// Names travel in fixed slots of line records and server lists, and '?' is the clients'
// wildcard character: a name holding one could not be asked for exactly.
bool ValidName(std::string_view s, size_t max) {
  // Each byte must be printable ASCII other than '?', '[' and ']': blanks, control bytes and
  // anything above '~' fail, and bytes from 0x80 up fail whether char is signed or not.
  if (s.empty() || s.size() > max) return false;
  for (char c : s) {
    if (c <= ' ' || c > '~' || c == '?' || c == '[' || c == ']') return false;
  }
  return true;
}

class Parser {
 public:
  // Line gets each line trimmed and numbered from 1; the loop runs while pos <= size so a last
  // line without '\n' is parsed, and text ending in '\n' adds one empty line, which is skipped.
  int Run(std::string_view text, Config* out, ConfigError* error) {
    size_t pos = 0;
    while (pos <= text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      ++line_no_;
      if (!Line(Trim(text.substr(pos, end - pos)))) {
        *error = {line_no_, message_};
        // On any failure config_ is not moved, so out keeps whatever it held before.
        return -1;
      }
      pos = end + 1;
    }
    line_no_ = 0;
    if (!Finish()) {
      *error = {0, message_};
      return -1;
    }
    *out = std::move(config_);
    return 0;
  }

 private:
  // Records the message and returns false, so a check can end with return Fail(...).
  bool Fail(std::string msg) {
    message_ = std::move(msg);
    return false;
  }

  bool Line(std::string_view s) {
    // Comments are recognized only at the start of a trimmed line; a '#' after a value stays part
    // of the value.
    if (s.empty() || s.front() == '#' || s.front() == ';') return true;
    if (s.front() == '[') return Header(s);
    // The key ends at the first '=', so a value may itself contain '='; an empty key inside a
    // section fails as an unknown key.
    size_t eq = s.find('=');
    if (eq == std::string_view::npos) return Fail("expected 'key = value' or a [section]");
    std::string_view key = Trim(s.substr(0, eq));
    std::string_view value = Trim(s.substr(eq + 1));
    switch (section_) {
      case Section::kNone:
        return Fail("key '" + std::string(key) + "' outside a section");
      case Section::kGlobal:
        return GlobalKey(key, value);
      case Section::kServer:
        // back() is the entry the last header pushed: section_ becomes kServer or kLine only after
        // that push.
        return ServerKey(config_.servers.back(), key, value);
      case Section::kLine:
        return LineKey(config_.lines.back(), key, value);
    }
    return false;
  }

  bool Header(std::string_view s) {
    // Line passes only text starting with '[', so a lone "[" fails here, and "[]" or "[ ]" fails
    // as an empty header.
    if (s.back() != ']') return Fail("section header without ']'");
    auto words = Words(s.substr(1, s.size() - 2));
    if (words.empty()) return Fail("empty section header");
    // Section words are case-sensitive and need their exact word count, so "[agsim extra]" and
    // "[Server x]" reach the unknown-section failure.
    if (words[0] == "agsim" && words.size() == 1) {
      section_ = Section::kGlobal;
      return true;
    }
    if (words[0] == "server" && words.size() == 2) {
      if (!ValidName(words[1], kMaxServerName))
        return Fail("server name must be 1 to 47 printable characters without blanks or '?'");
      if (config_.FindServer(words[1]) != nullptr)
        return Fail("server '" + std::string(words[1]) + "' declared twice");
      if (config_.servers.size() >= kMaxServers) return Fail("more than 16 servers");
      ServerConfig server;
      server.name = std::string(words[1]);
      config_.servers.push_back(std::move(server));
      section_ = Section::kServer;
      return true;
    }
    if (words[0] == "line" && words.size() == 3) {
      // A line must follow its server's header, which also lets Finish look the server up without
      // a null check.
      if (config_.FindServer(words[1]) == nullptr)
        return Fail("line of server '" + std::string(words[1]) + "' which is not declared above");
      if (!ValidName(words[2], kMaxSpecificName))
        return Fail("specific line name must be 1 to 16 printable characters without blanks or '?'");
      // One pass over this server's lines both rejects a repeated specific name and counts them
      // for the per-server limit; the same specific name on another server is allowed.
      size_t count = 0;
      for (const auto& l : config_.lines) {
        if (l.server != words[1]) continue;
        if (l.specific == words[2])
          return Fail("line '" + std::string(words[2]) + "' declared twice on server '" +
                      std::string(words[1]) + "'");
        ++count;
      }
      if (count >= kMaxLinesPerServer) return Fail("more than 64 lines on one server");
      LineConfig line;
      line.server = std::string(words[1]);
      line.specific = std::string(words[2]);
      config_.lines.push_back(std::move(line));
      section_ = Section::kLine;
      return true;
    }
    return Fail("unknown section; expected [agsim], [server NAME] or [line SERVER SPECIFIC]");
  }

  // A repeated discovery key overwrites the earlier value, as repeated keys do in server and line
  // sections, except user, which adds an entry.
  bool GlobalKey(std::string_view key, std::string_view value) {
    if (key == "discovery") {
      if (!ParsePort(value, true, &config_.discovery_port)) return Fail("discovery: expected a port or 'off'");
      return true;
    }
    return Fail("unknown key '" + std::string(key) + "' in [agsim]");
  }

  bool ServerKey(ServerConfig& s, std::string_view key, std::string_view value) {
    // Type has no default, and Finish rejects a server without one; only the upper-case spellings
    // are accepted.
    if (key == "type") {
      if (value != "DADI" && value != "VORI") return Fail("type: expected DADI or VORI");
      s.type = std::string(value);
    } else if (key == "address") {
      if (!IsIpv4(value)) return Fail("address: expected an IPv4 address such as 127.0.0.1");
      s.address = std::string(value);
    } else if (key == "ipx") {
      // Split at the first ':' into 8 hex digits and 12; bytes written before a failure are never
      // used, because the whole parse then fails.
      size_t colon = value.find(':');
      if (colon == std::string_view::npos || !ParseHexBytes(value.substr(0, colon), s.ipx_network, 4) ||
          !ParseHexBytes(value.substr(colon + 1), s.ipx_node, 6))
        return Fail("ipx: expected 8 hex digits, ':', 12 hex digits");
      s.has_ipx = true;
    } else if (key == "login") {
      if (!ParseBool(value, &s.login)) return Fail("login: expected yes or no");
    } else if (key == "user") {
      auto words = Words(value);
      // A lone NAME is accepted and leaves the password empty; lengths are checked after the words
      // are taken, and user names must differ exactly within one server.
      if (words.empty() || words.size() > 3) return Fail("user: expected NAME PASSWORD [super]");
      User u;
      u.name = std::string(words[0]);
      if (words.size() >= 2) u.password = std::string(words[1]);
      if (words.size() == 3) {
        if (words[2] != "super") return Fail("user: the third field can only be 'super'");
        u.super = true;
      }
      if (u.name.size() > kMaxUserField || u.password.size() > kMaxUserField)
        return Fail("user: name and password are at most 16 characters");
      for (const auto& other : s.users) {
        if (other.name == u.name) return Fail("user '" + u.name + "' given twice");
      }
      s.users.push_back(std::move(u));
    } else if (key == "port") {
      if (!ParsePort(value, false, &s.port)) return Fail("port: expected 0 to 65535");
    } else if (key == "delay_ms") {
      uint64_t v = 0;
      // The bound keeps the cast to uint32_t exact.
      if (!ParseUint(value, 600000, &v)) return Fail("delay_ms: expected 0 to 600000");
      s.delay_ms = static_cast<uint32_t>(v);
    } else {
      return Fail("unknown key '" + std::string(key) + "' in [server]");
    }
    return true;
  }

  bool LineKey(LineConfig& l, std::string_view key, std::string_view value) {
    if (key == "general") {
      if (!ValidName(value, kMaxGeneralName))
        return Fail("general: 1 to 16 printable characters without blanks or '?'");
      l.general = std::string(value);
    } else if (key == "state") {
      if (value == "free") {
        l.busy = false;
      } else if (value == "busy") {
        l.busy = true;
      } else {
        return Fail("state: expected free or busy");
      }
    } else if (key == "backend") {
      auto words = Words(value);
      if (words.size() == 1 && words[0] == "echo") {
        l.backend = BackendKind::kEcho;
      } else if (words.size() == 1 && words[0] == "pty") {
        l.backend = BackendKind::kPty;
      } else if (words.size() == 2 && words[0] == "relay") {
        // rfind takes the last ':' as the port separator; the address must be IPv4 and the port 1
        // to 65535, so 0, which lets the system choose for listening ports, is rejected here.
        size_t colon = words[1].rfind(':');
        int port = 0;
        if (colon == std::string_view::npos || !IsIpv4(words[1].substr(0, colon)) ||
            !ParsePort(words[1].substr(colon + 1), false, &port) || port == 0)
          return Fail("backend relay: expected A.B.C.D:PORT with a port of 1 to 65535");
        l.backend = BackendKind::kRelay;
        l.relay_address = std::string(words[1].substr(0, colon));
        l.relay_port = static_cast<uint16_t>(port);
      } else {
        return Fail("backend: expected echo, pty or relay A.B.C.D:PORT");
      }
    } else if (key == "telnet") {
      if (!ParsePort(value, true, &l.telnet_port)) return Fail("telnet: expected a port or 'off'");
    } else if (key == "raw") {
      if (!ParsePort(value, true, &l.raw_port)) return Fail("raw: expected a port or 'off'");
    } else if (key == "login") {
      bool b = false;
      if (!ParseBool(value, &b)) return Fail("login: expected yes or no");
      // Stored in the optional, so LineLogin can tell an explicit no from an unset value that
      // falls back to the server.
      l.login = b;
    } else if (key == "drop_after") {
      uint64_t v = 0;
      // Capped at UINT32_MAX, so the cast below keeps the value.
      if (!ParseUint(value, UINT32_MAX, &v)) return Fail("drop_after: expected a byte count");
      l.drop_after = static_cast<uint32_t>(v);
    } else if (key == "drop_with") {
      static constexpr struct {
        const char* text;
        DropEvent event;
      } kEvents[] = {{"close", DropEvent::kClose},     {"normal", DropEvent::kNormal},
                     {"supervisor", DropEvent::kSupervisor}, {"idle", DropEvent::kIdle},
                     {"abnormal", DropEvent::kAbnormal}, {"bad-packet", DropEvent::kBadPacket}};
      bool found = false;
      // The texts are distinct, so at most one entry matches even though the loop does not stop at
      // it.
      for (const auto& e : kEvents) {
        if (value == e.text) {
          l.drop_with = e.event;
          found = true;
        }
      }
      if (!found) return Fail("drop_with: expected close, normal, supervisor, idle, abnormal or bad-packet");
    } else if (key == "delay_ms") {
      uint64_t v = 0;
      if (!ParseUint(value, 600000, &v)) return Fail("delay_ms: expected 0 to 600000");
      l.delay_ms = static_cast<uint32_t>(v);
    } else if (key == "in_use") {
      if (value == "refuse") {
        l.in_use = InUse::kRefuse;
      } else if (value == "accept") {
        l.in_use = InUse::kAccept;
      } else {
        return Fail("in_use: expected refuse or accept");
      }
    } else {
      return Fail("unknown key '" + std::string(key) + "' in [line]");
    }
    return true;
  }

  bool Finish() {
    std::set<std::string> fixed_tcp;
    auto claim = [&](const std::string& address, int port, const std::string& what) {
      if (port <= 0) return true;
      std::string key = address + ":" + std::to_string(port);
      if (!fixed_tcp.insert(key).second) return Fail(what + ": TCP port " + std::to_string(port) + " used twice");
      return true;
    };
    for (auto& s : config_.servers) {
      if (s.type.empty()) return Fail("server '" + s.name + "' has no type");
      if (!claim(s.address, s.port, "server '" + s.name + "'")) return false;
    }
    for (auto& l : config_.lines) {
      // general gets its default only here, after all keys are read, so a general key anywhere in
      // the section takes precedence.
      if (l.general.empty()) l.general = l.specific;
      // Never null, since Header accepted the line only after its server was declared and servers
      // are never removed. Lines use their server's address, so their ports share its keys, and
      // one line giving the same port to telnet and raw is rejected too.
      const std::string& address = config_.FindServer(l.server)->address;
      std::string what = "line '" + l.server + " " + l.specific + "'";
      if (!claim(address, l.telnet_port, what) || !claim(address, l.raw_port, what)) return false;
    }
    return true;
  }

  Config config_;
  Section section_ = Section::kNone;
  int line_no_ = 0;
  std::string message_;
};

}  // namespace

int ParseConfig(std::string_view text, Config* out, ConfigError* error) {
  // A fresh Parser per call, since it keeps the section, line count and partial config.
  Parser parser;
  return parser.Run(text, out, error);
}

int LoadConfigFile(const std::string& path, Config* out, ConfigError* error) {
  // Binary mode keeps the bytes as they are; a trailing carriage return is left for Trim to
  // remove.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = {0, "cannot read " + path + ": " + std::strerror(errno)};
    return -1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (ParseConfig(text.str(), out, error) != 0) {
    // Errors read as path:line: message, or path: message when line is 0, as it is for Finish's
    // errors.
    error->message = path + (error->line > 0 ? ":" + std::to_string(error->line) : "") + ": " + error->message;
    return -1;
  }
  return 0;
}

}  // namespace orvi::agsim
