/*
 * Reads, writes, deletes and enumerates the IP server entries under the list key, and each call
 * opens the key itself. Names and texts are checked, and the bytes built, before the key is
 * opened, so a refused argument never reaches the store. Readers fetch through ReadSplitValue or
 * ReadRawValue and split with SplitFields or ParseIpServerEntry.
 */
#include "common/ip_server_list.h"

#include <cstring>

#include "common/field_splitter.h"
#include "common/server_names.h"
#include "common/value_reader.h"

namespace orvi::common {
namespace {

reg::Result OpenList(reg::Dword sam, reg::Key& key) {
  return reg::RegOpenKeyEx(reg::Key::LocalMachine(), kIpServerListKeyPath, sam, key);
}

bool ValidServerName(const char* name) {
  if (name == nullptr) return false;
  // strnlen stops one past the longest storable name, so an overlong name is seen as too long
  // without scanning all of it.
  return IsStorableIpServerName(std::string_view(name, strnlen(name, kIpServerNameMaxChars + 1)));
}

}  // namespace

reg::Result WriteIpServerEntry(const char* server_name, const char* address,
                               const char* protocol) {
  if (!ValidServerName(server_name) || address == nullptr) return reg::ERROR_INVALID_PARAMETER;
  IpServerEntryData data;
  // A null protocol is written as empty, which still gives the console's two-string form.
  if (BuildIpServerEntry(address, protocol ? protocol : "", &data) < 0) {
    return reg::ERROR_INVALID_PARAMETER;
  }
  reg::Key list;
  const reg::Result opened = OpenList(reg::KEY_ALL_ACCESS, list);
  if (opened != reg::ERROR_SUCCESS) return opened;
  return reg::RegSetValueEx(list, server_name, reg::REG_MULTI_SZ, data.bytes, data.length);
}

reg::Result DeleteIpServerEntry(const char* server_name) {
  if (server_name == nullptr) return reg::ERROR_INVALID_PARAMETER;
  reg::Key list;
  const reg::Result opened = OpenList(reg::KEY_ALL_ACCESS, list);
  if (opened != reg::ERROR_SUCCESS) return opened;
  return reg::RegDeleteValue(list, server_name);
}

int LookupIpServerAddress(const char* server_name, uint32_t* address_net) {
  *address_net = 0;
  if (server_name == nullptr) return -1;
  reg::Key list;
  if (OpenList(reg::KEY_READ, list) != reg::ERROR_SUCCESS) return -1;
  char address[kIpServerEntryBytes] = {};
  const FieldSlot slots[] = {TextSlot(address)};
  // Only string 0 is wanted. Finding fewer than one string, as with data that has no zero byte,
  // counts as absent.
  if (ReadSplitValue(list, server_name, kIpServerEntryBytes, kIpServerEntryBytes, slots) < 1) {
    return -1;
  }
  return ParseDottedAddress(address, address_net);
}

int ReadIpServerProtocol(const char* server_name, char* protocol, size_t capacity) {
  if (server_name == nullptr) return -1;
  reg::Key list;
  if (OpenList(reg::KEY_READ, list) != reg::ERROR_SUCCESS) return -1;
  uint8_t data[kIpServerEntryBytes];
  if (ReadRawValue(list, server_name, data, kIpServerEntryBytes, nullptr) != 0) return -1;
  // The buffer was cleared before the read, so the single-string form yields an empty string 1.
  const FieldSlot slots[] = {SkipSlot(), TextSlot(protocol, capacity)};
  SplitFields(data, kIpServerEntryBytes, slots);
  return 0;
}

int EnumIpServerEntries(IpServerListSizes sizes,
                        const std::function<bool(const IpServerEntry&)>& visit) {
  if (sizes.name_buffer_chars > kConsoleIpListNameBufferChars ||
      sizes.data_bytes > kIpServerEntryBytes) {
    return -1;
  }
  reg::Key list;
  if (OpenList(reg::KEY_READ, list) != reg::ERROR_SUCCESS) return -1;
  int visited = 0;
  for (reg::Dword index = 0;; ++index) {
    IpServerEntry entry;
    // The buffer is zeroed each round, so bytes past what the store returned read as terminators
    // and a shorter entry never shows the previous one's strings.
    uint8_t data[kIpServerEntryBytes] = {};
    reg::Dword name_size = sizes.name_buffer_chars;
    reg::Dword data_size = sizes.data_bytes;
    reg::Dword type = reg::REG_NONE;
    const reg::Result r =
        reg::RegEnumValue(list, index, entry.name, &name_size, &type, data, &data_size);
    // Skipping goes on to the next index rather than stopping, so one oversized entry does not
    // hide the ones after it.
    if (r == reg::ERROR_MORE_DATA) continue;  // too long for this reader: absent
    if (r != reg::ERROR_SUCCESS) break;
    // Parses the whole requested buffer size rather than only data_size; the zero fill makes the
    // unused tail read as empty strings.
    ParseIpServerEntry(std::span(data, sizes.data_bytes), &entry.text);
    ++visited;
    if (!visit(entry)) break;
  }
  return visited;
}

}  // namespace orvi::common
