#pragma once
// The .reg file reader: bytes in, the list of store operations they ask for (or the first error
// with its line) out. Pure: touches neither files nor the store, so it can be fuzzed.
//
// Reads REGEDIT4 files (single-byte text) and "Windows Registry Editor Version 5.00" files
// (UTF-16LE with a byte-order mark, or UTF-8); in the latter, strings in hex(1), hex(2) and
// hex(7) data are UTF-16LE and become the store's single-byte text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvi::orvireg {

struct RegOperation {
  enum class Kind { kCreateKey, kDeleteKey, kSetValue, kDeleteValue };
  Kind kind = Kind::kCreateKey;
  std::string key;   // below HKEY_LOCAL_MACHINE; "" for the hive itself
  std::string name;  // value name; "" for the default value
  uint32_t type = 0;
  std::string data;
  int line = 0;  // where the file asked for it

  bool operator==(const RegOperation&) const = default;
};

struct RegFileParse {
  std::vector<RegOperation> operations;
  int error_line = 0;  // 0 when the file was read whole
  std::string error;

  bool ok() const { return error.empty(); }
};

// Longest file the reader takes; a larger one is refused rather than read.
inline constexpr size_t kMaxRegFileBytes = 64u << 20;

RegFileParse ParseRegFile(std::string_view bytes);

}  // namespace orvi::orvireg
