// Writes the packages' ORVI.service and ORVI2KSVC.service with the code `ORVI2KService 1`
// writes them with, so both agree; only the programs' folder differs.
// Usage: orvi_unit_text SBINDIR OUTDIR

#include <cstdio>
#include <optional>
#include <string>

#include "Service/host/unit_file.h"

namespace {

bool WriteFile(const std::string& path, const std::optional<std::string>& text) {
  if (!text) {
    std::fprintf(stderr, "orvi_unit_text: no unit text for %s\n", path.c_str());
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    std::perror(path.c_str());
    return false;
  }
  const bool written = std::fwrite(text->data(), 1, text->size(), f) == text->size();
  return std::fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: orvi_unit_text SBINDIR OUTDIR\n", stderr);
    return 2;
  }
  using namespace orvi::host;
  const std::string sbin = argv[1];
  const std::string out = argv[2];
  const bool ok =
      WriteFile(out + "/" + kServiceUnitName, ServiceUnitText({sbin + "/ORVI2KService", ""})) &&
      WriteFile(out + "/" + kDriverUnitName, DriverUnitText({sbin + "/" + kDriverProgramName, ""}));
  return ok ? 0 : 1;
}
