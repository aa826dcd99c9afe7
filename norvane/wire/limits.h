#pragma once
// Text limits on the wire. Server names and types match the library's 48- and 8-byte slots;
// line names allow the 16 characters a mapping may hold; a login name may carry the mark byte.

#include <cstddef>

namespace orvi::norvane::wire {

inline constexpr size_t kMaxServerNameLen = 47;
inline constexpr size_t kMaxServerTypeLen = 7;
inline constexpr size_t kMaxLineNameLen = 16;
inline constexpr size_t kMaxLoginNameLen = 32;
inline constexpr size_t kMaxPasswordLen = 32;
inline constexpr size_t kMaxLinesPerReply = 64;
inline constexpr size_t kMaxQenData = 1024;

}  // namespace orvi::norvane::wire
