/*
 * Reads and edits the platform's serial device map. ReadEntry is the shared step: it enumerates
 * one value by index and copies its data up to the first NUL into a fixed text field. Enumeration
 * uses the console's 30-character name limit. The deleting scans use a 256-character buffer, so
 * they get the whole name they must pass to the delete call. Entries are added under the port key
 * name built by PortKeyName, and deleted either by their data (one port) or by the marker in their
 * name (all of this system's).
 */
#include "common/serial_device_map.h"

#include <cstring>

#include "common/port_name.h"
#include "common/registry_paths.h"

namespace orvi::common {
namespace {

// Deleting scans need the whole name to delete the value; no reader's size limits them.
inline constexpr reg::Dword kDeleteNameBufferChars = 256;

reg::Result OpenMap(reg::Dword sam, reg::Key& key) {
  return reg::RegOpenKeyEx(reg::Key::LocalMachine(), kSerialCommKeyPath, sam, key);
}

// One entry's name and data text (cut at the returned length).
struct Entry {
  char name[kDeleteNameBufferChars];
  char com_name[kSerialCommDataBytes + 1];
};

// ERROR_SUCCESS with *entry filled; other results as the store gives them.
reg::Result ReadEntry(const reg::Key& map, reg::Dword index, reg::Dword name_chars, Entry* entry) {
  // Data longer than 20 bytes makes the enumeration report ERROR_MORE_DATA, and every caller then
  // passes that entry over.
  uint8_t data[kSerialCommDataBytes] = {};
  reg::Dword name_size = name_chars;
  reg::Dword data_size = kSerialCommDataBytes;
  reg::Dword type = reg::REG_NONE;
  const reg::Result r =
      reg::RegEnumValue(map, index, entry->name, &name_size, &type, data, &data_size);
  if (r != reg::ERROR_SUCCESS) return r;
  // The length is clamped to the 20-byte buffer before searching for a NUL. com_name has one byte
  // more, for the terminator when the data holds none.
  const size_t n = strnlen(reinterpret_cast<const char*>(data),
                           data_size < kSerialCommDataBytes ? data_size : kSerialCommDataBytes);
  std::memcpy(entry->com_name, data, n);
  entry->com_name[n] = '\0';
  return r;
}

}  // namespace

int EnumSerialCommEntries(const std::function<bool(const char* name, const char* com_name)>& visit,
                          reg::Result* open_result) {
  reg::Key map;
  const reg::Result opened = OpenMap(reg::KEY_READ, map);
  if (open_result != nullptr) *open_result = opened;
  if (opened != reg::ERROR_SUCCESS) return -1;
  int visited = 0;
  for (reg::Dword index = 0;; ++index) {
    Entry entry;
    const reg::Result r = ReadEntry(map, index, kSerialCommNameBufferChars, &entry);
    // An entry whose name or data does not fit is passed over without being counted.
    if (r == reg::ERROR_MORE_DATA) continue;
    if (r != reg::ERROR_SUCCESS) break;
    ++visited;
    if (!visit(entry.name, entry.com_name)) break;
  }
  return visited;
}

reg::Result AddSerialCommEntry(const char* port_name) {
  char name[kPortKeyNameMaxChars + 1];
  // The value name is the port key's name, so the map entry and the port key share it.
  if (PortKeyName(port_name, name) != 0) return reg::ERROR_INVALID_PARAMETER;
  reg::Key map;
  const reg::Result r = reg::RegCreateKeyEx(reg::Key::LocalMachine(), kSerialCommKeyPath, "",
                                            reg::REG_OPTION_NON_VOLATILE, reg::KEY_ALL_ACCESS,
                                            nullptr, map, nullptr);
  if (r != reg::ERROR_SUCCESS) return r;
  return reg::RegSetValueEx(map, name, reg::REG_SZ, reinterpret_cast<const uint8_t*>(port_name),
                            static_cast<reg::Dword>(std::strlen(port_name) + 1));
}

int DeleteSerialCommEntryFor(const char* port_name) {
  if (port_name == nullptr) return -1;
  reg::Key map;
  if (OpenMap(reg::KEY_ALL_ACCESS, map) != reg::ERROR_SUCCESS) return -1;
  for (reg::Dword index = 0;; ++index) {
    Entry entry;
    const reg::Result r = ReadEntry(map, index, kDeleteNameBufferChars, &entry);
    // An entry whose data exceeds 20 bytes is passed over.
    if (r == reg::ERROR_MORE_DATA) continue;
    // Reaching the end of the map, or any read failure, before a match gives -1, the same as no
    // match.
    if (r != reg::ERROR_SUCCESS) return -1;
    if (std::strcmp(entry.com_name, port_name) == 0) {
      // Only the first match is deleted, and the call returns at once, so shifting indices cannot
      // matter.
      return reg::RegDeleteValue(map, entry.name) == reg::ERROR_SUCCESS ? 0 : -1;
    }
  }
}

int DeleteOwnSerialCommEntries() {
  reg::Key map;
  if (OpenMap(reg::KEY_ALL_ACCESS, map) != reg::ERROR_SUCCESS) return -1;
  int deleted = 0;
  reg::Dword index = 0;
  for (;;) {
    char name[kDeleteNameBufferChars];
    reg::Dword name_size = kDeleteNameBufferChars;
    const reg::Result r = reg::RegEnumValue(map, index, name, &name_size, nullptr, nullptr, nullptr);
    // A name longer than 255 characters is stepped over.
    if (r == reg::ERROR_MORE_DATA) {
      ++index;
      continue;
    }
    if (r != reg::ERROR_SUCCESS) break;
    if (std::strstr(name, kSerialCommOwnMarker) != nullptr &&
        reg::RegDeleteValue(map, name) == reg::ERROR_SUCCESS) {
      ++deleted;  // the values after it moved up one place
      continue;
    }
    // Not ours, or it would not go: look past it, so a stuck value cannot hold the loop.
    ++index;
  }
  return deleted;
}

}  // namespace orvi::common
