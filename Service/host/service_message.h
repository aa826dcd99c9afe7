#pragma once
// The service's message boxes: one line on standard error, the caption, ": ", then the text
// (line breaks in the text written as \n). Never waits for anyone to answer. Safe from any
// thread; lines never interleave.

#include <string_view>

namespace orvi::host {

inline constexpr char kServiceCaption[] = "ORVI2000Service";

void ShowServiceMessage(std::string_view caption, std::string_view text);

}  // namespace orvi::host
