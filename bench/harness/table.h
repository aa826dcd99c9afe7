#pragma once
// The printed comparison: one row per figure, ours beside socat's and the ratio.

#include <string>
#include <vector>

namespace orvi::bench {

struct Row {
  std::string name;
  bool ours_ok = false;
  double ours = 0;
  bool socat_ok = false;
  double socat = 0;
  bool socat_substitute = false;  // socat's figure of a related setup (marked with '*')
};

std::string FormatTable(const std::vector<Row>& rows);

}  // namespace orvi::bench
