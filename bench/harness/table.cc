/*
 * Builds a fixed-width text table. Number prints values of magnitude 1000 and above with no
 * decimals and smaller values with three significant digits; Ratio divides ours by socat. A legend
 * for '*' is added only when some row is a substitute.
 */
#include "bench/harness/table.h"

#include <cmath>
#include <cstdio>

namespace orvi::bench {

namespace {

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, std::fabs(v) >= 1000 ? "%.0f" : "%.3g", v);
  return text;
}

std::string Ratio(const Row& r) {
  // If either side failed, the ratio is "-".
  if (!r.ours_ok || !r.socat_ok) return "-";
  // This avoids dividing by zero: two zeros give "1", and any nonzero figure over a zero gives
  // "n/a". Otherwise, 2.5 over 5 prints "0.5".
  if (r.socat == 0) return r.ours == 0 ? "1" : "n/a";
  char text[32];
  const double q = r.ours / r.socat;
  std::snprintf(text, sizeof text, q >= 1000 ? "%.0f" : "%.3g", q);
  return text;
}

}  // namespace

std::string FormatTable(const std::vector<Row>& rows) {
  std::string out;
  char line[256];
  std::snprintf(line, sizeof line, "%-52s %12s %12s %11s\n", "figure", "ORVI2000", "socat",
                "ours/socat");
  out += line;
  out += std::string(52 + 1 + 12 + 1 + 12 + 1 + 11, '-') + "\n";
  bool substitutes = false;
  for (const Row& r : rows) {
    const std::string ours = r.ours_ok ? Number(r.ours) : "failed";
    std::string socat = r.socat_ok ? Number(r.socat) : "failed";
    if (r.socat_substitute) {
      socat += "*";
      substitutes = true;
    }
    std::snprintf(line, sizeof line, "%-52s %12s %12s %11s\n", r.name.c_str(), ours.c_str(),
                  socat.c_str(), Ratio(r).c_str());
    out += line;
  }
  out += "ours/socat: above 1 is better for MB/s, below 1 for every other figure.\n";
  if (substitutes) {
    out += "* socat speaks no Telnet: its Raw figure stands beside our Telnet figure.\n";
  }
  return out;
}

}  // namespace orvi::bench
