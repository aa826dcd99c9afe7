/*
 * Converts a mapping record between its fixed slots and its stored element list.
 * BuildMappingRecord gathers each slot's text, writing the two single-character elements as zero
 * or one character, and packs the elements one after another. ParseMappingRecord fills the slots
 * with SplitFields through SlotsOf, whose slot order is the element order.
 */
#include "common/mapping_record.h"

#include <array>
#include <cstring>

#include "common/field_splitter.h"

namespace orvi::common {
namespace {

// Text of a slot; false when it holds no terminator.
bool SlotText(const char* slot, size_t capacity, std::string_view* text) {
  const size_t n = strnlen(slot, capacity);
  // A slot filled to its end with no NUL has no bounded text, so the build refuses it.
  if (n == capacity) return false;
  *text = std::string_view(slot, n);
  return true;
}

template <size_t N>
bool SlotText(const char (&slot)[N], std::string_view* text) {
  return SlotText(slot, N, text);
}

std::string_view CharText(const char& c) {
  // The view points into the record itself, so it is valid only while the record lives.
  return c == '\0' ? std::string_view() : std::string_view(&c, 1);
}

std::array<FieldSlot, kMappingRecordElements> SlotsOf(MappingRecord* r) {
  return {TextSlot(r->network),        TextSlot(r->protocol),       TextSlot(r->port_number),
          CharSlot(&r->auth_flag),     TextSlot(r->login_prompt),   TextSlot(r->password_prompt),
          TextSlot(r->login_name),     TextSlot(r->password),       CharSlot(&r->map_kind),
          TextSlot(r->server_name),    TextSlot(r->general_line),   TextSlot(r->specific_line)};
}

}  // namespace

bool SetField(char* dest, size_t capacity, std::string_view text) {
  // With no room nothing can be copied, so only empty text counts as fitting.
  if (dest == nullptr || capacity == 0) return text.empty();
  const size_t n = std::min(text.size(), capacity - 1);
  if (n > 0) std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
  return n == text.size();
}

int BuildMappingRecord(const MappingRecord& r, MappingRecordData* out) {
  std::array<std::string_view, kMappingRecordElements> elements;
  if (!SlotText(r.network, &elements[0]) || !SlotText(r.protocol, &elements[1]) ||
      !SlotText(r.port_number, &elements[2]) || !SlotText(r.login_prompt, &elements[4]) ||
      !SlotText(r.password_prompt, &elements[5]) || !SlotText(r.login_name, &elements[6]) ||
      !SlotText(r.password, &elements[7]) || !SlotText(r.server_name, &elements[9]) ||
      !SlotText(r.general_line, &elements[10]) || !SlotText(r.specific_line, &elements[11])) {
    return -1;
  }
  elements[3] = CharText(r.auth_flag);
  elements[8] = CharText(r.map_kind);
  // A direct record stops after the server name, leaving the two line names out of the stored
  // bytes.
  const size_t count =
      r.map_kind == kMapKindDirect ? kDirectRecordElements : kMappingRecordElements;

  *out = MappingRecordData{};
  size_t pos = 0;
  for (size_t i = 0; i < count; ++i) {
    // The slots bound every element, so the record stays far below its buffer; check anyway.
    if (pos + elements[i].size() + 1 + 2 > kMappingRecordBytes) return -1;
    if (!elements[i].empty()) std::memcpy(out->bytes + pos, elements[i].data(), elements[i].size());
    pos += elements[i].size() + 1;  // the buffer is zero-filled: the NUL is already there
  }
  pos += 2;
  out->length = static_cast<Dword>(pos);
  return static_cast<int>(pos);
}

int ParseMappingRecord(std::span<const uint8_t> data, size_t scan_limit, MappingReader reader,
                       MappingRecord* out, uint32_t* truncated) {
  *out = MappingRecord{};
  auto slots = SlotsOf(out);
  SplitResult split;
  if (reader == MappingReader::kService) {
    // Up to the map kind first: a direct record's line names are never taken.
    split = SplitFields(data, scan_limit, std::span(slots).first(kDirectRecordElements));
    // Only a complete head with a non-direct kind goes on. A direct record keeps elements 10 and
    // 11 cleared, and a short record returns its count unchanged.
    if (split.elements == kDirectRecordElements && out->map_kind != kMapKindDirect) {
      // The second pass splits from the start again. The skip slots count the first elements
      // without overwriting them, so only elements 10 and 11 get filled.
      for (size_t i = 0; i < kDirectRecordElements; ++i) slots[i] = SkipSlot();
      const uint32_t head = split.truncated;
      split = SplitFields(data, scan_limit, slots);
      // Skip slots never report truncation, so the first pass's bits are added back.
      split.truncated |= head;
    }
  } else {
    split = SplitFields(data, scan_limit, slots);
  }
  if (truncated != nullptr) *truncated = split.truncated;
  return static_cast<int>(split.elements);
}

}  // namespace orvi::common
