/*
 * Wildcard filtering: MatchPattern compares a pattern with one name, and FilterServers and
 * FilterLines use it to compact a ServerList or LineTable in place. Both make one stable pass that
 * moves each kept entry down to the next free index. They then zero the vacated tail and store the
 * new count.
 */
#include "Service/connect/server_filters.h"

#include <algorithm>
#include <cstring>

namespace orvi::connect {
namespace {

// Guards the loops against a negative count or one beyond the array's capacity.
int Clamp(int count, size_t capacity) {
  return std::clamp(count, 0, static_cast<int>(capacity));
}

}  // namespace

int MatchPattern(std::string_view pattern, std::string_view text) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    // E.g. pattern "AB?" matches "ABC" and "AB" but fails on "A" at index 1.
    if (pattern[i] == '?') continue;
    // Past the text's end the text reads as zero bytes, which no pattern character equals.
    if (i >= text.size() || pattern[i] != text[i]) return -1;
  }
  return 0;
}

void FilterServers(std::string_view pattern, ServerList& servers) {
  const int count = Clamp(servers.count, kMaxServers);
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    if (MatchPattern(pattern, SlotText(servers.names[i])) != 0) continue;
    // The copy is skipped while nothing has been dropped yet, so no entry is copied onto itself.
    if (kept != i) {
      std::memcpy(servers.names[kept], servers.names[i], kServerNameSize);
      std::memcpy(servers.types[kept], servers.types[i], kServerTypeSize);
    }
    ++kept;
  }
  for (int i = kept; i < count; ++i) {
    std::memset(servers.names[i], 0, kServerNameSize);
    std::memset(servers.types[i], 0, kServerTypeSize);
  }
  servers.count = kept;
}

void FilterLines(std::string_view general_pattern, std::string_view specific_pattern,
                 LineTable& table) {
  const int count = Clamp(table.count, kMaxLines);
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    const LineRecord& line = table.lines[i];
    // A line must match both patterns; failing either drops it.
    if (MatchPattern(general_pattern, SlotText(line.general_line)) != 0 ||
        MatchPattern(specific_pattern, SlotText(line.specific_line)) != 0) {
      continue;
    }
    if (kept != i) table.lines[kept] = line;
    ++kept;
  }
  for (int i = kept; i < count; ++i) std::memset(&table.lines[i], 0, sizeof(LineRecord));
  table.count = kept;
}

}  // namespace orvi::connect
