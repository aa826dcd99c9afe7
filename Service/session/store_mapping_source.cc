/*
 * Reads a port's mapping record: the value named after the port under the product key of the
 * configuration store, copied into a fixed buffer along with its length.
 */
#include <string>

#include "Service/session/mapping_source.h"
#include "platform/registry/registry.h"

namespace orvi::session {

bool StoreMappingSource::ReadMappingRecord(std::string_view port_name, MappingRecordBytes& out) {
  out = MappingRecordBytes{};
  // An empty name would read the product key's default value.
  if (port_name.empty()) return false;
  reg::Key product;
  if (reg::RegOpenKeyEx(reg::Key::LocalMachine(), kProductKeyPath, reg::KEY_READ, product) !=
      reg::ERROR_SUCCESS) {
    return false;
  }
  const std::string name(port_name);
  reg::Dword type = 0;
  reg::Dword size = static_cast<reg::Dword>(out.bytes.size());
  const reg::Result r = reg::RegQueryValueEx(product, name.c_str(), &type, out.bytes.data(), &size);
  // A value longer than the buffer fails the query or reports a larger size. Either way the record
  // is cleared and counts as absent.
  if (r != reg::ERROR_SUCCESS || size > out.bytes.size()) {
    out = MappingRecordBytes{};
    return false;
  }
  out.length = size;
  return true;
}

}  // namespace orvi::session
