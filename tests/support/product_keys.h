#pragma once
// The keys installation creates, made in the store of the current ORVI_ROOT, and the value
// forms the console writes, for tests and bench runs that start from an installed store.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/registry_paths.h"
#include "platform/registry/registry.h"

namespace orvi::testing {

// Creates the product key, its two subkeys, the port keys' parent and the serial device map.
// The path that failed in `*failed` (when given).
inline bool CreateProductKeys(std::string* failed = nullptr) {
  for (const char* path : {common::kProductKeyPath, common::kIpServerListKeyPath,
                           common::kDefaultsKeyPath, common::kPortParametersKeyPath,
                           common::kSerialCommKeyPath}) {
    reg::Key key;
    if (reg::RegCreateKeyEx(reg::Key::LocalMachine(), path, "", reg::REG_OPTION_NON_VOLATILE,
                            reg::KEY_ALL_ACCESS, nullptr, key, nullptr) != reg::ERROR_SUCCESS) {
      if (failed != nullptr) *failed = path;
      return false;
    }
  }
  return true;
}

// A multi-string: each element and its zero byte, then one more zero byte.
inline std::vector<uint8_t> MultiString(std::initializer_list<std::string_view> elements) {
  size_t size = 1;
  for (std::string_view e : elements) size += e.size() + 1;
  std::vector<uint8_t> bytes(size, 0);
  size_t at = 0;
  for (std::string_view e : elements) {
    std::memcpy(bytes.data() + at, e.data(), e.size());
    at += e.size() + 1;
  }
  return bytes;
}

// A mapping record as the service reads it: the record in a cleared 250-byte buffer.
inline std::vector<uint8_t> MappingBuffer(std::initializer_list<std::string_view> elements) {
  std::vector<uint8_t> bytes = MultiString(elements);
  if (bytes.size() < common::kMappingRecordBytes) bytes.resize(common::kMappingRecordBytes, 0);
  return bytes;
}

inline std::string PortKeyPath(const char* key_name) {
  return std::string(common::kPortParametersKeyPath) + "\\" + key_name;
}

}  // namespace orvi::testing
