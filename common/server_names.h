#pragma once
// Which names the console may store a server under. The default login lives in the "Defaults" key
// as the value "Defaults", beside the server login entries, and value names compare without
// regard to case: a server of that name would share its login value with the default login.
// Server names with '?' or '*' would be taken for wildcards by the service's search.

#include <string_view>

namespace orvi::common {

// "Defaults" in any letter case.
bool IsDefaultLoginValueName(std::string_view name);

// 1 to 24 characters, no '?', '*' or NUL, and not the default login's name.
bool IsStorableIpServerName(std::string_view name);

// A name a server login entry may be stored under: not empty, no NUL, not the default login's.
bool IsStorableServerLoginName(std::string_view name);

}  // namespace orvi::common
