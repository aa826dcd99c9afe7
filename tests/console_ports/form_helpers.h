#pragma once
// Port dialog forms as the dialog builds them, for the rule and byte tests.

#include <string>
#include <string_view>
#include <vector>

#include "common/mapping_record.h"
#include "console/ports/port_form.h"

namespace orvi::console::testing {

using C = PortControl;

// Add mode with COM7 and COM8 free, as the dialog opens.
inline PortForm AddForm() {
  PortForm f = NewPortForm(PortDialogMode::kAdd);
  InitAddMode(f, std::vector<std::string>{"COM7", "COM8"});
  return f;
}

// Properties of COM5 with its record given as the elements the store holds.
inline PortForm PropertiesForm(const common::MappingRecord* record,
                               PortKeyValues key = {30, 0}) {
  PortForm f = NewPortForm(PortDialogMode::kProperties);
  InitPropertiesMode(f, "COM5", key, record);
  return f;
}

// The bytes a record is stored as (its written length).
inline std::string RecordBytes(const common::MappingRecord& r) {
  common::MappingRecordData data;
  const int n = common::BuildMappingRecord(r, &data);
  if (n < 0) return "<unbuildable>";
  return std::string(reinterpret_cast<const char*>(data.bytes), static_cast<size_t>(n));
}

// Elements joined by '|' and the final '|' for the two zero bytes, for readable failures.
inline std::string Readable(std::string bytes) {
  for (char& c : bytes) {
    if (c == '\0') c = '|';
  }
  return bytes;
}

// A record parsed back from its elements, as the console reads it.
inline common::MappingRecord RecordOf(std::string_view bytes) {
  common::MappingRecord r;
  common::ParseMappingRecord({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                             common::kMappingRecordScanBytes, common::MappingReader::kConsole, &r);
  return r;
}

// Which of the listed controls are enabled, as text: "kIp+ kIpx-".
inline std::string Enabled(const PortForm& f, const std::vector<std::pair<C, const char*>>& cs) {
  std::string out;
  for (const auto& [c, name] : cs) {
    if (!out.empty()) out += ' ';
    out += std::string(name) + (f[c].enabled ? "+" : "-");
  }
  return out;
}

}  // namespace orvi::console::testing
