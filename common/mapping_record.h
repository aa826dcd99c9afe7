#pragma once
// The mapping record: one REG_MULTI_SZ value per mapped port in the product key, named after the
// port ("COM5"). Twelve elements, each NUL-terminated, then two zero bytes; a direct record (map
// kind '2') has elements 0 to 9 only, so its trailing zeros read as an empty element 10.
//
// This file is pure: building the bytes and splitting them. mapping_record_store.h reads and
// writes them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/registry_paths.h"

namespace orvi::common {

// Element values.
inline constexpr char kNetworkIp[] = "IP";
inline constexpr char kNetworkIpx[] = "IPX";
inline constexpr char kNetworkAny[] = "ANY";
inline constexpr char kProtocolTelnet[] = "Telnet";
inline constexpr char kProtocolRaw[] = "Raw";
inline constexpr char kProtocolQen[] = "QEN";
inline constexpr char kQenPortNumber[] = "599";
inline constexpr char kAuthOwnLogin = '0';   // the session runs the login dialogue
inline constexpr char kAuthNoDialogue = '1';
inline constexpr char kMapKindLine0 = '0';   // '0' and '1': a specific line found by discovery
inline constexpr char kMapKindLine1 = '1';
inline constexpr char kMapKindDirect = '2';
inline constexpr char kMapKindWildcard = '3';

// Slot sizes. Each holds the data model's longest element; the text slots are wider than every
// keyword they are compared with, so a cut element can never turn into a keyword. The server name
// holds 48 characters because the service's connect record and line table do.
struct MappingRecord {
  char network[8] = {};          // 0
  char protocol[8] = {};         // 1
  char port_number[8] = {};      // 2, decimal text
  char auth_flag = '\0';         // 3
  char login_prompt[17] = {};    // 4
  char password_prompt[17] = {};  // 5
  char login_name[17] = {};      // 6
  char password[17] = {};        // 7
  char map_kind = '\0';          // 8
  char server_name[49] = {};     // 9, host or pattern for kinds '2' and '3'
  char general_line[17] = {};    // 10
  char specific_line[17] = {};   // 11
};

// Which reader splits the record. The service's readers leave elements 10 and 11 alone when the
// map kind is '2'; the console's take them as found.
enum class MappingReader { kConsole, kService };

// The written form: a zero-filled 250-byte buffer and the length to store.
struct MappingRecordData {
  uint8_t bytes[kMappingRecordBytes] = {};
  Dword length = 0;
};

// Copies `text` into a slot; false (slot holds the cut text) when it does not fit.
bool SetField(char* dest, size_t capacity, std::string_view text);
template <size_t N>
bool SetField(char (&dest)[N], std::string_view text) { return SetField(dest, N, text); }

// Builds the record: each element after the previous one's NUL, then two zero bytes; length =
// sum of the elements with their NULs + 2. Map kind '2' writes elements 0 to 9 only. A single-
// character element of '\0' is written as an empty string. Returns the length, or -1 when a
// text slot is not terminated.
int BuildMappingRecord(const MappingRecord& record, MappingRecordData* out);

// Splits data into *out, which is cleared first; scans min(scan_limit, data.size()) bytes.
// Returns the number of elements found (0..12). *truncated, if given, gets the bits of elements
// that were longer than their slot.
int ParseMappingRecord(std::span<const uint8_t> data, size_t scan_limit, MappingReader reader,
                       MappingRecord* out, uint32_t* truncated = nullptr);

}  // namespace orvi::common
