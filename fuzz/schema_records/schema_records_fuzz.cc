// Stored values of any shape into the configuration's readers: the field splitter, the mapping
// record (both readers), the IP server entry, the login entry, the service's ResolveMapping and
// wildcard test, and the server and line filters that the record's patterns drive.
// The first byte picks the reader; the rest is the value as the store would hand it out.
//
// Besides what the sanitizers catch, every reader must keep its slots terminated, touch no slot
// it did not fill, agree with a plain split of the bytes, and give back what it read when its
// own writer stores it again.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Service/connect/resolve_mapping.h"
#include "Service/connect/server_filters.h"
#include "common/field_splitter.h"
#include "common/ip_server_entry.h"
#include "common/ip_server_list.h"
#include "common/login_entry.h"
#include "common/mapping_record.h"
#include "common/registry_paths.h"
#include "contracts/norvane.h"
#include "platform/registry/registry.h"

namespace {

namespace common = orvi::common;
namespace reg = orvi::reg;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

template <size_t N>
bool Terminated(const char (&slot)[N]) {
  return std::memchr(slot, 0, N) != nullptr;
}

// The strings of data[0 .. limit) that end in a zero byte, as a reader should see them.
std::vector<std::string> PlainSplit(std::span<const uint8_t> data, size_t limit) {
  std::vector<std::string> out;
  std::string current;
  const size_t end = std::min(limit, data.size());
  for (size_t i = 0; i < end; ++i) {
    if (data[i] == 0) {
      out.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  return out;
}

// Header: slot count, scan limit, then per slot a capacity/kind byte; the rest is the value.
void Splitter(std::span<const uint8_t> in) {
  if (in.size() < 2) return;
  const size_t count = 1 + in[0] % 16;
  const size_t limit = in[1] < 250 ? in[1] : SIZE_MAX;
  in = in.subspan(2);
  if (in.size() < count) return;
  constexpr size_t kCanary = 8;
  std::vector<std::vector<char>> stores(count);
  std::vector<common::FieldSlot> slots(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t spec = in[i];
    const size_t capacity = spec % 40;
    stores[i].assign(capacity + kCanary, '\x5a');
    if (spec >= 240) {
      slots[i] = common::SkipSlot();
    } else if (spec >= 200) {
      slots[i] = common::CharSlot(stores[i].data());
    } else {
      slots[i] = common::TextSlot(stores[i].data(), capacity);
    }
  }
  const std::span<const uint8_t> data = in.subspan(count);
  const common::SplitResult r = common::SplitFields(data, limit, slots);
  const std::vector<std::string> expected = PlainSplit(data, limit);

  Check(r.elements == std::min(count, expected.size()));
  for (size_t i = 0; i < count; ++i) {
    const common::FieldSlot& s = slots[i];
    const std::vector<char>& store = stores[i];
    const size_t used = s.dest == nullptr ? 0 : s.capacity;
    // Nothing written past the slot, and nothing at all into slots past the last element.
    for (size_t b = used; b < store.size(); ++b) Check(store[b] == '\x5a');
    if (i >= r.elements) {
      for (char c : store) Check(c == '\x5a');
      Check((r.truncated >> i & 1u) == 0);
      continue;
    }
    if (s.dest == nullptr || s.capacity == 0 || s.single_char) {
      Check((r.truncated >> i & 1u) == 0);
    }
    if (s.dest == nullptr || s.capacity == 0) continue;
    const std::string& want = expected[i];
    if (s.single_char) {
      Check(store[0] == (want.empty() ? '\0' : want[0]));
      continue;
    }
    const size_t n = std::min(want.size(), s.capacity - 1);
    Check(std::memcmp(store.data(), want.data(), n) == 0 && store[n] == '\0');
    Check(((r.truncated >> i) & 1u) == (n < want.size() ? 1u : 0u));
  }
}

bool SameRecord(const common::MappingRecord& a, const common::MappingRecord& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool AllTerminated(const common::MappingRecord& m) {
  return Terminated(m.network) && Terminated(m.protocol) && Terminated(m.port_number) &&
         Terminated(m.login_prompt) && Terminated(m.password_prompt) &&
         Terminated(m.login_name) && Terminated(m.password) && Terminated(m.server_name) &&
         Terminated(m.general_line) && Terminated(m.specific_line);
}

void Mapping(std::span<const uint8_t> in) {
  if (in.empty()) return;
  const size_t limit = in[0] < 250 ? in[0] : common::kMappingRecordScanBytes;
  const std::span<const uint8_t> data = in.subspan(1);
  for (const auto reader : {common::MappingReader::kConsole, common::MappingReader::kService}) {
    common::MappingRecord m;
    uint32_t truncated = 0;
    const int n = common::ParseMappingRecord(data, limit, reader, &m, &truncated);
    Check(n >= 0 && n <= static_cast<int>(common::kMappingRecordElements));
    Check(AllTerminated(m));
    const std::vector<std::string> plain = PlainSplit(data, limit);
    Check(static_cast<size_t>(n) <= plain.size());
    if (n >= 9) Check(m.map_kind == (plain[8].empty() ? '\0' : plain[8][0]));
    if (reader == common::MappingReader::kService && m.map_kind == common::kMapKindDirect) {
      // A direct record's line names are never taken by the service.
      Check(m.general_line[0] == '\0' && m.specific_line[0] == '\0');
    }

    // What was read, written by the console's writer and read again, comes back the same,
    // except the line names a direct record does not store.
    common::MappingRecordData stored;
    const int length = common::BuildMappingRecord(m, &stored);
    Check(length > 0 && static_cast<size_t>(length) <= common::kMappingRecordBytes);
    common::MappingRecord again;
    common::ParseMappingRecord({stored.bytes, static_cast<size_t>(length)},
                               common::kMappingRecordScanBytes, reader, &again);
    if (m.map_kind == common::kMapKindDirect) {
      std::memset(m.general_line, 0, sizeof m.general_line);
      std::memset(m.specific_line, 0, sizeof m.specific_line);
    }
    Check(SameRecord(m, again));
  }
}

void ServerEntry(std::span<const uint8_t> data) {
  common::IpServerAddressText text;
  const int n = common::ParseIpServerEntry(data, &text);
  Check(n >= 0 && n <= 2);
  Check(Terminated(text.address) && Terminated(text.protocol));
  uint32_t address = 1;
  if (common::ParseDottedAddress(text.address, &address) == 0) {
    Check(address != 0xFFFFFFFFu);
  } else {
    Check(address == 0);
  }
  common::IpServerEntryData stored;
  const int length = common::BuildIpServerEntry(text.address, text.protocol, &stored);
  if (length < 0) return;
  Check(static_cast<size_t>(length) <= sizeof stored.bytes);
  common::IpServerAddressText again;
  common::ParseIpServerEntry({stored.bytes, static_cast<size_t>(length)}, &again);
  Check(std::strcmp(text.address, again.address) == 0);
  Check(std::strcmp(text.protocol, again.protocol) == 0);
}

void LoginEntry(std::span<const uint8_t> data) {
  common::LoginEntry entry;
  // Strings that are not found keep what the slots held.
  std::strcpy(entry.password, "kept");
  const int n = common::SplitLoginEntry(data, &entry);
  Check(n >= 0 && n <= static_cast<int>(common::kLoginStrings));
  Check(Terminated(entry.login_prompt) && Terminated(entry.password_prompt) &&
        Terminated(entry.login_name) && Terminated(entry.password));
  if (n < 4) Check(std::strcmp(entry.password, "kept") == 0);
  const common::LoginTexts texts{entry.login_prompt, entry.password_prompt, entry.login_name,
                                 entry.password};
  common::LoginEntryData stored;
  const int length = common::BuildLoginEntry(texts, &stored);
  Check(length > 0 && static_cast<size_t>(length) <= sizeof stored.bytes);
  common::LoginEntry again;
  Check(common::SplitLoginEntry({stored.bytes, static_cast<size_t>(length)}, &again) == 4);
  // An empty string is stored as the unset marker; everything else comes back as it was.
  const char* before[] = {entry.login_prompt, entry.password_prompt, entry.login_name,
                          entry.password};
  const char* after[] = {again.login_prompt, again.password_prompt, again.login_name,
                         again.password};
  for (size_t i = 0; i < 4; ++i) {
    Check(std::strcmp(after[i], before[i][0] == '\0' ? common::kUnsetText : before[i]) == 0);
  }
}

// Name lookups answer for names that start with 'r'; every other call fails.
class LookupNorvane final : public orvi::Norvane {
 public:
  int ResolveIpServerName(const char* name, uint32_t* address) override {
    Check(std::memchr(name, 0, sizeof(orvi::ConnectRecord{}.server_name)) != nullptr);
    if (name[0] != 'r') return -1;
    *address = 0x0100007f;
    return 0;
  }
  int ResolveIpxServerName(const char* name, uint8_t network[4], uint8_t node[6]) override {
    Check(std::memchr(name, 0, sizeof(orvi::ConnectRecord{}.server_name)) != nullptr);
    if (name[0] != 'r') return -1;
    std::memset(network, 0xd1, 4);
    std::memset(node, 0x0d, 6);
    return 0;
  }
  int DiscoverIpServers(char[16][48], char[16][8]) override { return -1; }
  int DiscoverIpxServers(char[16][48]) override { return -1; }
  int ListIpServerLines(uint32_t, const char*, orvi::LineRecord[64], char[8], int*) override {
    return -1;
  }
  int ListIpxServerLines(const char*, orvi::LineRecord[64]) override { return -1; }
  int LoginIpServer(uint32_t, const char*, const char*, const char*) override { return -1; }
  int LoginIpxServer(const char*, const char*, const char*) override { return -1; }
  int ResolveAddress(uint32_t, char[48]) override { return -1; }
  int OpenQenLine(const orvi::ConnectRecord*, const char*, const char*, uint8_t*,
                  uint8_t*) override { return -1; }
  int CloseQenLine(int, uint8_t) override { return -1; }
  int SetQenLineFormat(int, uint8_t, const orvi::QenLineFormat*) override { return -1; }
  int SendQen(int, uint8_t, const uint8_t*, uint16_t) override { return -1; }
  int ReceiveQen(int, uint8_t, uint8_t[1024], uint16_t*, uint16_t*) override { return -1; }
  int QenModemControl(int, uint8_t, uint8_t*, int) override { return -1; }
  int PurgeQen(int, uint8_t, int) override { return -1; }
  int OpenStream(const orvi::ConnectRecord*) override { return -1; }
  int CloseStream(int) override { return -1; }
  int SendStream(int, const uint8_t*, uint16_t) override { return -1; }
  int ReceiveStream(int, uint8_t*, uint16_t*) override { return -1; }
  int OpenDirect(const orvi::ConnectRecord*) override { return -1; }
  int StreamFd(int) override { return -1; }
  int QenFd(int) override { return -1; }
};

bool RecordTerminated(const orvi::ConnectRecord& r) {
  return Terminated(r.protocol_name) && Terminated(r.port_text) && Terminated(r.server_name) &&
         Terminated(r.ext_general_line) && Terminated(r.ext_specific_line) &&
         Terminated(r.general_line) && Terminated(r.specific_line) && Terminated(r.login_name) &&
         Terminated(r.password) && Terminated(r.login_prompt) && Terminated(r.password_prompt);
}

void Resolve(std::span<const uint8_t> data) {
  LookupNorvane net;
  orvi::ConnectRecord record;
  std::memset(&record, 0xa5, sizeof record);
  const int r = orvi::connect::ResolveMapping(data, record, net);
  Check(r == 0 || r == -1);
  Check(RecordTerminated(record));
  Check(record.ext_version == 0 || record.ext_version == orvi::ConnectRecord::kExtVersion);
  Check(record.network_kind >= 0 && record.network_kind <= 3);

  common::MappingRecord m;
  common::ParseMappingRecord(data, common::kMappingRecordScanBytes,
                             common::MappingReader::kService, &m);
  Check(record.ServerName() == std::string_view(m.server_name));
  Check(record.auth_flag == m.auth_flag && record.map_kind == m.map_kind);
  if (r == 0) Check(!record.ServerName().empty());
  const bool wildcard = orvi::connect::IsWildcardMapping(data) == 1;
  if (r == 0 && !wildcard && record.map_kind != common::kMapKindDirect &&
      record.network_kind == orvi::ConnectRecord::kNetworkIp) {
    Check(record.address != 0);
  }
  // The TCP port the library would use is the port text's number, or none.
  const uint16_t port = record.EffectivePort();
  if (port != 0) {
    uint32_t value = 0;
    for (const char c : std::string_view(m.port_number)) {
      Check(c >= '0' && c <= '9');
      value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    Check(value == port);
  }
}

// A list of up to 16 server names and 64 lines from the input, narrowed by patterns from it.
void Filters(std::span<const uint8_t> in) {
  if (in.size() < 3) return;
  const size_t pattern_size = in[0] % 20;
  const int server_count = static_cast<int>(in[1] % 20) - 2;  // also outside 0..16
  const int line_count = static_cast<int>(in[2]) - 4;         // also outside 0..64
  in = in.subspan(3);
  if (in.size() < 3 * pattern_size) return;
  const auto text = [](std::span<const uint8_t> b) {
    return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
  };
  const std::string_view server_pattern = text(in.first(pattern_size));
  const std::string_view general_pattern = text(in.subspan(pattern_size, pattern_size));
  const std::string_view specific_pattern = text(in.subspan(2 * pattern_size, pattern_size));
  in = in.subspan(3 * pattern_size);

  orvi::ServerList servers;
  std::memset(&servers, 0, sizeof servers);
  orvi::LineTable lines;
  std::memset(&lines, 0, sizeof lines);
  auto* raw_servers = reinterpret_cast<uint8_t*>(servers.names);
  auto* raw_lines = reinterpret_cast<uint8_t*>(lines.lines);
  const size_t server_bytes = std::min(in.size(), sizeof servers.names);
  if (server_bytes > 0) std::memcpy(raw_servers, in.data(), server_bytes);
  const size_t line_bytes = std::min(in.size() - server_bytes, sizeof lines.lines);
  if (line_bytes > 0) std::memcpy(raw_lines, in.data() + server_bytes, line_bytes);
  servers.count = server_count;
  lines.count = line_count;
  const orvi::ServerList servers_before = servers;
  const orvi::LineTable lines_before = lines;

  orvi::connect::FilterServers(server_pattern, servers);
  const int listed = std::clamp(server_count, 0, static_cast<int>(orvi::kMaxServers));
  Check(servers.count >= 0 && servers.count <= listed);
  // The kept servers are the matching ones, in order, with their types.
  int kept = 0;
  for (int i = 0; i < listed; ++i) {
    if (orvi::connect::MatchPattern(server_pattern, orvi::SlotText(servers_before.names[i])) != 0) {
      continue;
    }
    Check(std::memcmp(servers.names[kept], servers_before.names[i], orvi::kServerNameSize) == 0);
    Check(std::memcmp(servers.types[kept], servers_before.types[i], orvi::kServerTypeSize) == 0);
    ++kept;
  }
  Check(kept == servers.count);
  for (int i = kept; i < listed; ++i) {
    for (const char c : servers.names[i]) Check(c == 0);
    for (const char c : servers.types[i]) Check(c == 0);
  }

  orvi::connect::FilterLines(general_pattern, specific_pattern, lines);
  const int table = std::clamp(line_count, 0, static_cast<int>(orvi::kMaxLines));
  kept = 0;
  for (int i = 0; i < table; ++i) {
    const orvi::LineRecord& l = lines_before.lines[i];
    if (orvi::connect::MatchPattern(general_pattern, orvi::SlotText(l.general_line)) != 0 ||
        orvi::connect::MatchPattern(specific_pattern, orvi::SlotText(l.specific_line)) != 0) {
      continue;
    }
    Check(std::memcmp(&lines.lines[kept], &l, sizeof l) == 0);
    ++kept;
  }
  Check(kept == lines.count);
  // The records that fell out are zero.
  const orvi::LineRecord zero{};
  for (int i = kept; i < table; ++i) {
    Check(std::memcmp(&lines.lines[i], &zero, sizeof zero) == 0);
  }
}

}  // namespace

// ResolveMapping looks servers up in the store: a store of its own, with one configured server.
namespace {

char g_store_root[] = "/tmp/orvi-fuzz-store-XXXXXX";

void RemoveStore() {
  std::error_code ec;
  std::filesystem::remove_all(g_store_root, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (mkdtemp(g_store_root) == nullptr) abort();
  atexit(RemoveStore);
  setenv("ORVI_ROOT", g_store_root, 1);
  for (const char* path : {common::kProductKeyPath, common::kIpServerListKeyPath}) {
    reg::Key key;
    if (reg::RegCreateKeyEx(reg::Key::LocalMachine(), path, "", reg::REG_OPTION_NON_VOLATILE,
                            reg::KEY_ALL_ACCESS, nullptr, key, nullptr) != reg::ERROR_SUCCESS) {
      abort();
    }
  }
  if (common::WriteIpServerEntry("srv", "127.0.0.1", "DADI") != reg::ERROR_SUCCESS) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Exact-size copies, so ASan sees a read one byte past the value.
  const std::vector<uint8_t> value(data + 1, data + size);
  const std::span<const uint8_t> in(value);
  switch (data[0] % 6) {
    case 0: Splitter(in); break;
    case 1: Mapping(in); break;
    case 2: ServerEntry(in); break;
    case 3: LoginEntry(in); break;
    case 4: Resolve(in); break;
    default: Filters(in); break;
  }
  return 0;
}
