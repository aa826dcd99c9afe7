#pragma once
// Narrowing the servers and lines of a wildcard search down to those a mapping's patterns accept.
// Pure functions; they keep no state.

#include <string_view>

#include "contracts/norvane_types.h"

namespace orvi::connect {

// 0 when `text` matches `pattern`, -1 otherwise. Only the pattern's length is compared, so a
// pattern is a prefix pattern: '?' stands for any one character, the end of the text and the
// zero bytes after it included; any other character must equal the text's (case matters) and
// fails beyond the text's end. The empty pattern matches everything.
int MatchPattern(std::string_view pattern, std::string_view text);

// Keeps, in order, the servers whose name matches `pattern` (with their types); the entries that
// fall out of the list are zeroed. A count outside 0..16 is taken as its nearest bound.
void FilterServers(std::string_view pattern, ServerList& servers);

// Keeps, in order, the lines whose general name matches `general_pattern` and whose specific
// name matches `specific_pattern`; the records that fall out are zeroed. A count outside 0..64
// is taken as its nearest bound.
void FilterLines(std::string_view general_pattern, std::string_view specific_pattern,
                 LineTable& table);

}  // namespace orvi::connect
