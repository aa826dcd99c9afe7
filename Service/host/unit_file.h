#pragma once
// The systemd unit files that install writes for the driver stand-in and for the service.
// Pure: text in, text out.

#include <optional>
#include <string>
#include <string_view>

namespace orvi::host {

inline constexpr char kDriverUnitName[] = "ORVI.service";
inline constexpr char kServiceUnitName[] = "ORVI2KSVC.service";
inline constexpr char kDriverProgramName[] = "ORVIDriver";

// `word` as one double-quoted word of a unit file line: backslash and quote escaped, '%'
// doubled (unit specifiers), '$' doubled when `exec` (ExecStart expands variables). Nothing
// when the word holds a control character, which no unit line can carry.
std::optional<std::string> QuoteUnitWord(std::string_view word, bool exec);

struct UnitInputs {
  std::string program;    // absolute path of the program the unit runs
  std::string orvi_root;  // ORVI_ROOT to pass on; empty for none
};

// ORVI2KSVC.service: Type=notify, started at boot, the service program as ExecStart.
std::optional<std::string> ServiceUnitText(const UnitInputs& in);
// ORVI.service: the port driver stand-in, started at boot, started again when it fails, and
// `ORVIDriver cleanup` after it ends however it ended.
std::optional<std::string> DriverUnitText(const UnitInputs& in);

// Where ORVIDriver is, seen from the service program at `self`: beside it (an installed tree, a
// package), where the build tree puts it when `self` is the build tree's service, or in the
// system's program folders; the first that `exists` says is there, else beside.
std::string DriverProgramFor(const std::string& self, const std::string& build_service_dir,
                             const std::string& build_driver_program,
                             bool (*exists)(const std::string&));

}  // namespace orvi::host
