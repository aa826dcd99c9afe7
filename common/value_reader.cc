/*
 * Reads a configuration value into a zeroed fixed-size buffer and hands that buffer to
 * SplitFields. Any read failure or oversized report makes the value count as absent.
 */
#include "common/value_reader.h"

#include <cstring>

namespace orvi::common {

int ReadRawValue(const reg::Key& key, const char* value_name, uint8_t* buffer,
                 reg::Dword buffer_bytes, reg::Dword* length) {
  if (buffer == nullptr || buffer_bytes == 0) return -1;
  // Clearing first means that on failure the caller sees zeros, and that every byte after shorter
  // data is zero.
  std::memset(buffer, 0, buffer_bytes);
  reg::Dword type = reg::REG_NONE;
  reg::Dword size = buffer_bytes;
  if (reg::RegQueryValueEx(key, value_name, &type, buffer, &size) != reg::ERROR_SUCCESS) return -1;
  if (size > buffer_bytes) return -1;  // a store that reports more than it may copy
  if (length != nullptr) *length = size;
  return 0;
}

int ReadSplitValue(const reg::Key& key, const char* value_name, reg::Dword buffer_bytes,
                   reg::Dword scan_limit, std::span<const FieldSlot> slots, uint32_t* truncated) {
  if (buffer_bytes > kMaxReadBufferBytes) return -1;
  uint8_t buffer[kMaxReadBufferBytes];
  if (ReadRawValue(key, value_name, buffer, buffer_bytes, nullptr) != 0) return -1;
  // The whole buffer_bytes span goes to the splitter, not just the reported length, so the data is
  // followed by the zero bytes left by the memset; the stack buffer is sized for the largest
  // allowed read.
  const SplitResult split = SplitFields(std::span(buffer, buffer_bytes), scan_limit, slots);
  if (truncated != nullptr) *truncated = split.truncated;
  return static_cast<int>(split.elements);
}

}  // namespace orvi::common
