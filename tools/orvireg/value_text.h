#pragma once
// Values as the command line writes them (/t TYPE /d DATA) and as query shows them.

#include <cstdint>
#include <string>
#include <string_view>

namespace orvi::orvireg {

// "REG_SZ" and the others; a type without a name shows as its number ("0x99").
std::string TypeName(uint32_t type);
// Case-insensitive; false for a name outside the known types.
bool ParseTypeName(std::string_view name, uint32_t* type);

// The data as query shows it: text up to its terminator, multi-strings joined by "\0", numbers
// as 0x..., anything else as upper-case hex.
std::string DisplayData(uint32_t type, std::string_view data);

// The bytes that `add` stores for /d `text`: strings with their terminator, multi-strings split
// at `separator` with each piece terminated and one more NUL at the end, DWORD and QWORD from
// decimal or 0x-hex, binary and none from hex digit pairs. False, with a reason, for data that
// does not fit the type.
bool EncodeData(uint32_t type, std::string_view text, std::string_view separator, std::string* out,
                std::string* error);

}  // namespace orvi::orvireg
