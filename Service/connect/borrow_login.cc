/*
 * Fills a line's login strings, first from another mapping record stored as a value of the product
 * key whose specific line and server name match the line's, and otherwise from the stored login of
 * the line's server. FromAnotherMapping parses each value as a mapping record and copies four
 * strings from the first match. BorrowLogin calls it and turns to GetServerLogin only on a miss,
 * passing a terminated copy of the server name.
 */
#include "Service/connect/borrow_login.h"

#include <cstring>
#include <span>

#include "Service/connect/slot_copy.h"
#include "common/login_store.h"
#include "common/mapping_record.h"
#include "common/registry_paths.h"
#include "platform/registry/registry.h"

namespace orvi::connect {
namespace {

constexpr reg::Dword kMappingNameChars = 10;  // value names up to 9 characters
constexpr reg::Dword kMappingReadBytes = 100;

// The template makes both arrays the same size. Forcing the last byte to zero gives a terminated
// destination even when the source slot was full.
template <size_t N>
void CopySlot(char (&to)[N], const char (&from)[N]) {
  std::memcpy(to, from, N);
  to[N - 1] = '\0';
}

bool FromAnotherMapping(const LineRecord& line, common::LoginEntry& login) {
  reg::Key product;
  if (reg::RegOpenKeyEx(reg::Key::LocalMachine(), common::kProductKeyPath, reg::KEY_READ,
                        product) != reg::ERROR_SUCCESS) {
    return false;
  }
  for (reg::Dword index = 0;; ++index) {
    char name[kMappingNameChars] = {};
    uint8_t data[kMappingReadBytes] = {};
    reg::Dword name_size = kMappingNameChars;
    reg::Dword data_size = kMappingReadBytes;
    reg::Dword type = reg::REG_NONE;
    const reg::Result r =
        reg::RegEnumValue(product, index, name, &name_size, &type, data, &data_size);
    // Raised when the name or the data is too long for the buffers; continue still runs ++index,
    // so the scan goes on with the next value.
    if (r == reg::ERROR_MORE_DATA) continue;  // too long for this reader: skipped
    // Any other error, including the end of the value list, ends the scan with no match.
    if (r != reg::ERROR_SUCCESS) return false;
    common::MappingRecord m;
    // The whole zero-initialised buffer is parsed whatever data_size returned, so bytes past a
    // short value read as zero.
    common::ParseMappingRecord(std::span(data, kMappingReadBytes), kMappingReadBytes,
                               common::MappingReader::kService, &m);
    if (SlotText(m.specific_line) != SlotText(line.specific_line) ||
        SlotText(m.server_name) != SlotText(line.server_name)) {
      continue;
    }
    CopySlot(login.login_prompt, m.login_prompt);
    CopySlot(login.password_prompt, m.password_prompt);
    CopySlot(login.login_name, m.login_name);
    CopySlot(login.password, m.password);
    return true;
  }
}

}  // namespace

void BorrowLogin(const LineRecord& line, common::LoginEntry& login) {
  if (FromAnotherMapping(line, login)) return;
  const SlotCopy<sizeof line.server_name> server(SlotText(line.server_name));
  common::GetServerLogin(server.c_str(), &login, common::kServiceServerLogin);
}

}  // namespace orvi::connect
