#pragma once
// Reading, writing and deleting mapping records in the product key. Keys are opened for one call
// and closed again. Readers answer 0 (found) or -1 (absent: key or value missing, value longer
// than 250 bytes, read failure); writers answer the store's result code.

#include "common/mapping_record.h"
#include "platform/registry/registry.h"

namespace orvi::common {

// The raw record of a port, read with a cleared 250-byte buffer (the service keeps it so and
// splits it again with the scan limit of each use).
int ReadMappingRecordData(const char* port_name, MappingRecordData* out);

// Reads and splits the port's record with the 250-byte scan. *out is cleared first.
int ReadMappingRecord(const char* port_name, MappingReader reader, MappingRecord* out);

// Writes the record under the port's name, replacing an earlier one. The product key is opened,
// never created. ERROR_INVALID_PARAMETER for an empty name or a record that cannot be built.
reg::Result WriteMappingRecord(const char* port_name, const MappingRecord& record);

// Deletes every value of the product key whose name equals port_name exactly (case matters,
// although the store itself looks names up without regard to case). Returns the number deleted,
// or -1 when the product key cannot be opened.
int DeleteMappingRecord(const char* port_name);

}  // namespace orvi::common
