#pragma once
// Keeps a text that may hold line breaks on one line: '\n' becomes the two characters \n, '\t'
// becomes \t, a backslash \\, other control bytes \xHH. Pure.

#include <string>
#include <string_view>

namespace orvi::host {

std::string OneLine(std::string_view text);

}  // namespace orvi::host
