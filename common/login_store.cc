/*
 * Stores and reads login values in the defaults key. Per-server logins and the default login share
 * WriteLogin and ReadLogin, which differ only in the value name. Each call opens the key with the
 * access it needs. GetServerLogin chains two reads, so a server with no readable entry of its own
 * gets the default login's strings.
 */
#include "common/login_store.h"

#include <string>

#include "common/server_names.h"
#include "common/value_reader.h"

namespace orvi::common {
namespace {

reg::Result OpenDefaults(reg::Dword sam, reg::Key& key) {
  return reg::RegOpenKeyEx(reg::Key::LocalMachine(), kDefaultsKeyPath, sam, key);
}

reg::Result WriteLogin(const char* value_name, const LoginTexts& texts) {
  // An empty name is refused here; for a server, WriteServerLogin checks the name first.
  if (value_name == nullptr || value_name[0] == '\0') return reg::ERROR_INVALID_PARAMETER;
  LoginEntryData data;
  if (BuildLoginEntry(texts, &data) < 0) return reg::ERROR_INVALID_PARAMETER;
  reg::Key defaults;
  const reg::Result opened = OpenDefaults(reg::KEY_ALL_ACCESS, defaults);
  if (opened != reg::ERROR_SUCCESS) return opened;
  return reg::RegSetValueEx(defaults, value_name, reg::REG_MULTI_SZ, data.bytes, data.length);
}

int ReadLogin(const char* value_name, Dword read_bytes, LoginEntry* out) {
  // The read size must fit the local buffer; a larger size is refused rather than clipped.
  if (value_name == nullptr || read_bytes > kLoginEntryWriteBytes) return -1;
  reg::Key defaults;
  if (OpenDefaults(reg::KEY_READ, defaults) != reg::ERROR_SUCCESS) return -1;
  uint8_t data[kLoginEntryWriteBytes];
  if (ReadRawValue(defaults, value_name, data, read_bytes, nullptr) != 0) return -1;
  // Only read_bytes are split, so strings beyond that size are not taken. The count is dropped,
  // and a value with fewer than four strings leaves the rest of *out as it was.
  SplitLoginEntry(std::span(data, read_bytes), out);
  return 0;
}

}  // namespace

reg::Result WriteServerLogin(const char* server_name, const LoginTexts& texts) {
  // A server named like the default login would overwrite it.
  if (server_name == nullptr || !IsStorableServerLoginName(server_name)) {
    return reg::ERROR_INVALID_PARAMETER;
  }
  return WriteLogin(server_name, texts);
}

reg::Result WriteDefaultLogin(const LoginTexts& texts) {
  return WriteLogin(kDefaultLoginValueName, texts);
}

reg::Result DeleteServerLogin(const char* server_name) {
  if (server_name == nullptr) return reg::ERROR_INVALID_PARAMETER;
  reg::Key defaults;
  const reg::Result opened = OpenDefaults(reg::KEY_ALL_ACCESS, defaults);
  if (opened != reg::ERROR_SUCCESS) return opened;
  return reg::RegDeleteValue(defaults, server_name);
}

bool LoginKeyOpens() {
  reg::Key defaults;
  return OpenDefaults(reg::KEY_ALL_ACCESS, defaults) == reg::ERROR_SUCCESS;
}

int EnumLoginValueNames(Dword name_buffer_chars,
                        const std::function<bool(const char* name)>& visit) {
  // Zero would leave no room for a terminator, and a size above the store's longest name plus one
  // is refused.
  if (name_buffer_chars == 0 || name_buffer_chars > reg::kMaxValueNameChars + 1) return -1;
  reg::Key defaults;
  if (OpenDefaults(reg::KEY_READ, defaults) != reg::ERROR_SUCCESS) return -1;
  std::string name(name_buffer_chars, '\0');
  int visited = 0;
  for (reg::Dword index = 0;; ++index) {
    reg::Dword size = name_buffer_chars;
    const reg::Result r = reg::RegEnumValue(defaults, index, name.data(), &size, nullptr, nullptr,
                                            nullptr);
    if (r == reg::ERROR_MORE_DATA) continue;  // longer than this reader's names: not listed
    if (r != reg::ERROR_SUCCESS) break;
    ++visited;
    if (!visit(name.c_str())) break;
  }
  return visited;
}

int ReadServerLogin(const char* server_name, Dword read_bytes, LoginEntry* out) {
  return ReadLogin(server_name, read_bytes, out);
}

int ReadDefaultLogin(Dword read_bytes, LoginEntry* out) {
  return ReadLogin(kDefaultLoginValueName, read_bytes, out);
}

int GetServerLogin(const char* server_name, LoginEntry* out, ServerLoginSizes sizes) {
  // An entry absent for this read size falls through to the default login. An example is one
  // longer than the 50 bytes the service reads.
  if (ReadServerLogin(server_name, sizes.server_entry_bytes, out) == 0) return kLoginFromServer;
  if (ReadDefaultLogin(sizes.default_login_bytes, out) == 0) return kLoginFromDefault;
  return kLoginNotFound;
}

}  // namespace orvi::common
