#pragma once
// The .reg file writer: REGEDIT4, single-byte text, CRLF line ends, hex data folded the way the
// registry editor folds it. What it writes, ParseRegFile reads back to the same bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace orvi::orvireg {

struct ExportValue {
  std::string name;  // "" for the default value
  uint32_t type = 0;
  std::string data;
};

struct ExportKey {
  std::string path;  // full name, "HKEY_LOCAL_MACHINE\..."
  std::vector<ExportValue> values;
};

// False, with a reason, for a name that a line-based file cannot hold (CR or LF in it).
bool FormatRegFile(const std::vector<ExportKey>& keys, std::string* out, std::string* error);

}  // namespace orvi::orvireg
