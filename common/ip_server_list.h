#pragma once
// The "IPServerList" key: hand-configured IP servers. Readers answer 0 (found) or -1 (absent);
// writers answer the store's result code. The key is opened, never created (it exists from
// installation on).

#include <cstdint>
#include <functional>

#include "common/ip_server_entry.h"
#include "platform/registry/registry.h"

namespace orvi::common {

// Writes the console's form of the entry, replacing one of the same name. The name must pass
// IsStorableIpServerName; ERROR_INVALID_PARAMETER otherwise or for an address or protocol
// BuildIpServerEntry refuses.
reg::Result WriteIpServerEntry(const char* server_name, const char* address,
                               const char* protocol);
reg::Result DeleteIpServerEntry(const char* server_name);

// Reads the entry (50 bytes) and parses its address. -1 with *address_net 0 on any failure: key,
// value, data longer than 50 bytes, or text that is not a dotted address.
int LookupIpServerAddress(const char* server_name, uint32_t* address_net);

// Reads the entry (50 bytes) and copies string 1, the server protocol, to `protocol` (empty for
// the single-string form). -1 when absent; `protocol` is then left as it was.
int ReadIpServerProtocol(const char* server_name, char* protocol, size_t capacity);

// How a program enumerates the list: value-name buffer in characters (terminator included) and
// data buffer in bytes. An entry whose name or data does not fit is skipped.
struct IpServerListSizes {
  reg::Dword name_buffer_chars;
  reg::Dword data_bytes;
};
inline constexpr IpServerListSizes kServiceIpServerList{kServiceIpListNameBufferChars,
                                                        kIpServerEntryBytes};
inline constexpr IpServerListSizes kConsoleIpServerList{kConsoleIpListNameBufferChars,
                                                        kConsoleIpListDataBytes};

struct IpServerEntry {
  char name[kConsoleIpListNameBufferChars] = {};
  IpServerAddressText text;
};

// Calls visit for each entry in store order until it returns false. Returns the number of
// entries visited, or -1 when the key cannot be opened.
int EnumIpServerEntries(IpServerListSizes sizes,
                        const std::function<bool(const IpServerEntry&)>& visit);

}  // namespace orvi::common
