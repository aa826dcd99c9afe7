#pragma once
// ConnectRecord: the fixed 224-byte record the service builds from a port's mapping and hands
// whole to the network library's connect calls (QEN open, stream open, direct open).
//
// Little-endian, strings NUL-terminated within their slots, every byte zero before filling.
//
// The mapping allows longer elements than the classic slots hold (TCP ports up to 65535, line
// names of 16 characters). They travel in the 50 bytes at 0x4E that older builders leave zero:
//   0x4E  uint8     ext_version: 1 when the extension is filled, 0 otherwise
//   0x4F  uint8     zero
//   0x50  uint16 LE TCP port; 0 means "take the 4-digit port text"
//   0x52  char[17]  full general line name
//   0x63  char[17]  full specific line name
//   0x74..0x7F      zero
// The library prefers the extension when ext_version is 1 (see EffectivePort and the
// Effective*Line getters); the classic slots keep the cut-down values for readers that
// do not know the extension.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace orvi {

// Text of a fixed slot: up to the first NUL, never past the slot, even when a hostile record
// leaves the slot unterminated.
template <size_t N>
constexpr std::string_view SlotText(const char (&slot)[N]) {
  size_t n = 0;
  while (n < N && slot[n] != '\0') ++n;
  return std::string_view(slot, n);
}

// Copies text into a slot, cut to N-1 characters, always terminated, the rest zero-filled.
// True when the whole text fitted.
template <size_t N>
bool CopyToSlot(char (&slot)[N], std::string_view text) {
  static_assert(N > 0);
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memset(slot, 0, N);
  if (n > 0) std::memcpy(slot, text.data(), n);
  return n == text.size();
}

struct ConnectRecord {
  static constexpr int32_t kNetworkIp = 1;
  static constexpr int32_t kNetworkIpx = 2;
  static constexpr int32_t kNetworkAny = 3;
  static constexpr uint8_t kExtVersion = 1;

  int32_t network_kind;          // 0x00: 1 IP, 2 IPX, 3 any (only before resolution)
  char protocol_name[8];         // 0x04: "QEN", "Telnet", "Raw"
  char port_text[5];             // 0x0C: up to 4 decimal digits
  char auth_flag;                // 0x11: '0' or '1'
  char map_kind;                 // 0x12: '0' to '3'
  char server_name[49];          // 0x13
  uint32_t address;              // 0x44: IP address in network byte order; IPX: network number
  uint8_t node[6];               // 0x48: IPX node address
  uint8_t ext_version;           // 0x4E
  uint8_t ext_zero;              // 0x4F
  uint8_t ext_port[2];           // 0x50: little-endian
  char ext_general_line[17];     // 0x52
  char ext_specific_line[17];    // 0x63
  uint8_t ext_reserved[12];      // 0x74
  char general_line[9];          // 0x80
  char specific_line[16];        // 0x89
  char login_name[17];           // 0x99
  char password[17];             // 0xAA
  char login_prompt[17];         // 0xBB
  char password_prompt[17];      // 0xCC
  uint8_t reserved_tail[3];      // 0xDD

  // --- IPX view of the address slots ---
  uint8_t* IpxNetwork() { return reinterpret_cast<uint8_t*>(&address); }
  const uint8_t* IpxNetwork() const { return reinterpret_cast<const uint8_t*>(&address); }

  // --- bounded setters: cut to the slot, always terminated, never overrun ---
  bool SetProtocolName(std::string_view s) { return CopyToSlot(protocol_name, s); }
  bool SetServerName(std::string_view s) { return CopyToSlot(server_name, s); }
  bool SetLoginName(std::string_view s) { return CopyToSlot(login_name, s); }
  bool SetPassword(std::string_view s) { return CopyToSlot(password, s); }
  bool SetLoginPrompt(std::string_view s) { return CopyToSlot(login_prompt, s); }
  bool SetPasswordPrompt(std::string_view s) { return CopyToSlot(password_prompt, s); }

  // The port as the mapping holds it (decimal text). The classic slot keeps at most 4 digits;
  // a valid number 1..65535 also goes to the extension, so 5-digit ports reach the library.
  // True when the text fitted the classic slot.
  bool SetPortText(std::string_view s) {
    const bool fitted = CopyToSlot(port_text, s);
    uint32_t value = 0;
    bool numeric = !s.empty() && s.size() <= 5;
    for (char c : s) {
      if (c < '0' || c > '9') { numeric = false; break; }
      value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (numeric && value >= 1 && value <= 65535) {
      ext_port[0] = static_cast<uint8_t>(value & 0xFF);
      ext_port[1] = static_cast<uint8_t>(value >> 8);
      ext_version = kExtVersion;
    }
    return fitted;
  }

  // Line names go to both forms: the classic slot (cut) and the extension (up to 16).
  // True when the name fitted the classic slot.
  bool SetGeneralLine(std::string_view s) {
    CopyToSlot(ext_general_line, s);
    ext_version = kExtVersion;
    return CopyToSlot(general_line, s);
  }
  bool SetSpecificLine(std::string_view s) {
    CopyToSlot(ext_specific_line, s);
    ext_version = kExtVersion;
    return CopyToSlot(specific_line, s);
  }

  // --- getters ---
  std::string_view ProtocolName() const { return SlotText(protocol_name); }
  std::string_view PortText() const { return SlotText(port_text); }
  std::string_view ServerName() const { return SlotText(server_name); }
  std::string_view LoginName() const { return SlotText(login_name); }
  std::string_view Password() const { return SlotText(password); }
  std::string_view LoginPrompt() const { return SlotText(login_prompt); }
  std::string_view PasswordPrompt() const { return SlotText(password_prompt); }

  bool HasExtension() const { return ext_version == kExtVersion; }

  // TCP port: the extension's when set, else the 4-digit text; 0 when neither gives one.
  uint16_t EffectivePort() const {
    if (HasExtension()) {
      const uint16_t p = static_cast<uint16_t>(ext_port[0] | (ext_port[1] << 8));
      if (p != 0) return p;
    }
    const std::string_view t = PortText();
    if (t.empty() || t.size() > 4) return 0;
    uint16_t value = 0;
    for (char c : t) {
      if (c < '0' || c > '9') return 0;
      value = static_cast<uint16_t>(value * 10 + (c - '0'));
    }
    return value;
  }
  std::string_view EffectiveGeneralLine() const {
    if (HasExtension() && ext_general_line[0] != '\0') return SlotText(ext_general_line);
    return SlotText(general_line);
  }
  std::string_view EffectiveSpecificLine() const {
    if (HasExtension() && ext_specific_line[0] != '\0') return SlotText(ext_specific_line);
    return SlotText(specific_line);
  }
};

static_assert(sizeof(ConnectRecord) == 224);
static_assert(offsetof(ConnectRecord, network_kind) == 0x00);
static_assert(offsetof(ConnectRecord, protocol_name) == 0x04);
static_assert(offsetof(ConnectRecord, port_text) == 0x0C);
static_assert(offsetof(ConnectRecord, auth_flag) == 0x11);
static_assert(offsetof(ConnectRecord, map_kind) == 0x12);
static_assert(offsetof(ConnectRecord, server_name) == 0x13);
static_assert(offsetof(ConnectRecord, address) == 0x44);
static_assert(offsetof(ConnectRecord, node) == 0x48);
static_assert(offsetof(ConnectRecord, ext_version) == 0x4E);
static_assert(offsetof(ConnectRecord, ext_zero) == 0x4F);
static_assert(offsetof(ConnectRecord, ext_port) == 0x50);
static_assert(offsetof(ConnectRecord, ext_general_line) == 0x52);
static_assert(offsetof(ConnectRecord, ext_specific_line) == 0x63);
static_assert(offsetof(ConnectRecord, ext_reserved) == 0x74);
static_assert(offsetof(ConnectRecord, general_line) == 0x80);
static_assert(offsetof(ConnectRecord, specific_line) == 0x89);
static_assert(offsetof(ConnectRecord, login_name) == 0x99);
static_assert(offsetof(ConnectRecord, password) == 0xAA);
static_assert(offsetof(ConnectRecord, login_prompt) == 0xBB);
static_assert(offsetof(ConnectRecord, password_prompt) == 0xCC);
static_assert(offsetof(ConnectRecord, reserved_tail) == 0xDD);

// A record with every byte zero, as the service starts one.
inline ConnectRecord ZeroConnectRecord() {
  ConnectRecord r{};
  std::memset(&r, 0, sizeof r);
  return r;
}

}  // namespace orvi
