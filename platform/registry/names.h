#pragma once
// Key and value names as the store compares them: ASCII letters fold to upper case, every other
// byte compares as it is; the name as written is kept for display.

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace orvi::reg {

std::string FoldName(std::string_view name);

// Splits "A\B\C" into its components. One trailing '\' is tolerated; an empty component elsewhere,
// or a component longer than kMaxKeyNameChars, is ERROR_INVALID_PARAMETER. An empty or null path
// gives no components (the key itself).
Result SplitKeyPath(const char* path, std::vector<std::string_view>* parts);

// Null and "" both name the default value.
Result CheckValueName(const char* name, std::string_view* out);

}  // namespace orvi::reg
