/*
 * Keeps each port's mapping record as a value named after the port in the product key. Reads fill
 * a cleared 250-byte buffer and hand it to the parser, writes build the bytes first and store them
 * as REG_MULTI_SZ, and deletion scans every value name. Each call opens the product key itself and
 * holds it only for that call.
 */
#include "common/mapping_record_store.h"

#include <cstring>

#include "common/value_reader.h"

namespace orvi::common {

int ReadMappingRecordData(const char* port_name, MappingRecordData* out) {
  *out = MappingRecordData{};
  reg::Key product;
  if (reg::RegOpenKeyEx(reg::Key::LocalMachine(), kProductKeyPath, reg::KEY_READ, product) !=
      reg::ERROR_SUCCESS) {
    return -1;
  }
  return ReadRawValue(product, port_name, out->bytes, kMappingRecordBytes, &out->length);
}

int ReadMappingRecord(const char* port_name, MappingReader reader, MappingRecord* out) {
  *out = MappingRecord{};
  MappingRecordData data;
  if (ReadMappingRecordData(port_name, &data) != 0) return -1;
  // The parse result is not checked: once the value has been read, the call answers 0 whatever the
  // record holds.
  ParseMappingRecord(data.bytes, kMappingRecordScanBytes, reader, out);
  return 0;
}

reg::Result WriteMappingRecord(const char* port_name, const MappingRecord& record) {
  if (port_name == nullptr || port_name[0] == '\0') return reg::ERROR_INVALID_PARAMETER;
  MappingRecordData data;
  // The record is built before the key is opened, so a record that cannot be built never touches
  // the store.
  if (BuildMappingRecord(record, &data) < 0) return reg::ERROR_INVALID_PARAMETER;
  reg::Key product;
  const reg::Result opened =
      reg::RegOpenKeyEx(reg::Key::LocalMachine(), kProductKeyPath, reg::KEY_ALL_ACCESS, product);
  if (opened != reg::ERROR_SUCCESS) return opened;
  return reg::RegSetValueEx(product, port_name, reg::REG_MULTI_SZ, data.bytes, data.length);
}

int DeleteMappingRecord(const char* port_name) {
  reg::Key product;
  if (reg::RegOpenKeyEx(reg::Key::LocalMachine(), kProductKeyPath, reg::KEY_ALL_ACCESS, product) !=
      reg::ERROR_SUCCESS) {
    return -1;
  }
  int deleted = 0;
  reg::Dword index = 0;
  for (;;) {
    char name[kMappingNameBufferChars];
    reg::Dword name_size = kMappingNameBufferChars;
    const reg::Result r =
        reg::RegEnumValue(product, index, name, &name_size, nullptr, nullptr, nullptr);
    if (r == reg::ERROR_MORE_DATA) {  // a longer name is no port name
      ++index;
      continue;
    }
    // ERROR_NO_MORE_ITEMS, or any other failure, ends the scan.
    if (r != reg::ERROR_SUCCESS) break;
    // A name that matches but cannot be deleted falls through to ++index, so it is stepped over
    // rather than retried forever.
    if (std::strcmp(name, port_name) == 0 &&
        reg::RegDeleteValue(product, name) == reg::ERROR_SUCCESS) {
      ++deleted;  // the values after it moved up one place
      continue;
    }
    ++index;
  }
  return deleted;
}

}  // namespace orvi::common
