#pragma once
// Reading a multi-string value the way every reader of the configuration does: into a cleared
// buffer of a fixed size, then through the field splitter. A value that is missing, cannot be
// read, or is longer than the buffer is absent for that reader.

#include <span>

#include "common/field_splitter.h"
#include "platform/registry/registry.h"

namespace orvi::common {

inline constexpr reg::Dword kMaxReadBufferBytes = 250;

// -1 when the value is absent (slots untouched); otherwise the number of elements handed out.
// buffer_bytes may be at most kMaxReadBufferBytes.
int ReadSplitValue(const reg::Key& key, const char* value_name, reg::Dword buffer_bytes,
                   reg::Dword scan_limit, std::span<const FieldSlot> slots,
                   uint32_t* truncated = nullptr);

// Reads value_name into a cleared buffer of buffer_bytes (at most kMaxReadBufferBytes).
// 0 and the data length in *length on success, -1 when absent (buffer left cleared).
int ReadRawValue(const reg::Key& key, const char* value_name, uint8_t* buffer,
                 reg::Dword buffer_bytes, reg::Dword* length);

}  // namespace orvi::common
