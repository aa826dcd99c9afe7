#pragma once
// Where a session finds a port's mapping record. An interface so sessions can be tested
// without a store.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Service/session/store_keys.h"

namespace orvi::session {

struct MappingRecordBytes {
  std::array<uint8_t, kMappingRecordBytes> bytes{};
  size_t length = 0;
};

class MappingSource {
 public:
  virtual ~MappingSource() = default;
  // True when `port_name` has a mapping record; `out` then holds its bytes. A key that cannot
  // be opened, a missing value and a value longer than the buffer all count as no mapping.
  // Called from session threads, several at once.
  virtual bool ReadMappingRecord(std::string_view port_name, MappingRecordBytes& out) = 0;
};

// The product key of the configuration store (platform/registry).
class StoreMappingSource final : public MappingSource {
 public:
  bool ReadMappingRecord(std::string_view port_name, MappingRecordBytes& out) override;
};

}  // namespace orvi::session
