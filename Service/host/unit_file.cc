#include "Service/host/unit_file.h"

#include <vector>

#include "Service/host/service_state.h"

namespace orvi::host {

std::optional<std::string> QuoteUnitWord(std::string_view word, bool exec) {
  std::string out = "\"";
  for (char c : word) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return std::nullopt;
    if (c == '\\' || c == '"') out += '\\';
    if (c == '%') out += '%';
    if (c == '$' && exec) out += '$';
    out += c;
  }
  out += '"';
  return out;
}

namespace {

std::optional<std::string> UnitText(const UnitInputs& in, std::string_view description,
                                    std::string_view type, std::string_view reload = {},
                                    bool driver = false) {
  if (in.program.empty() || in.program[0] != '/') return std::nullopt;
  std::optional<std::string> exec = QuoteUnitWord(in.program, true);
  if (!exec) return std::nullopt;
  std::string text;
  text += "[Unit]\n";
  text += "Description=" + std::string(description) + "\n";
  text += "\n[Service]\n";
  text += "Type=" + std::string(type) + "\n";
  text += "ExecStart=" + *exec + "\n";
  if (!reload.empty()) text += "ExecReload=" + std::string(reload) + "\n";
  if (driver) {
    // However the driver ended, its port links would lead to pty numbers the kernel hands to
    // other programs: they go, and a driver that failed starts again.
    text += "ExecStopPost=" + *exec + " cleanup\n";
    text += "Restart=on-failure\n";
  }
  if (!in.orvi_root.empty()) {
    std::optional<std::string> env = QuoteUnitWord("ORVI_ROOT=" + in.orvi_root, false);
    if (!env) return std::nullopt;
    text += "Environment=" + *env + "\n";
  }
  text += "\n[Install]\n";
  text += "WantedBy=multi-user.target\n";
  return text;
}

}  // namespace

std::optional<std::string> ServiceUnitText(const UnitInputs& in) {
  return UnitText(in, kServiceDisplayName, "notify");
}

std::optional<std::string> DriverUnitText(const UnitInputs& in) {
  // ORVIDriver reports READY=1 once its ports exist, as the service does. A reload (the
  // console's answer to "restart now?") makes it read its ports again; open ports stay.
  return UnitText(in, kDriverDisplayName, "notify", "/bin/kill -HUP $MAINPID", true);
}

std::string DriverProgramFor(const std::string& self, const std::string& build_service_dir,
                             const std::string& build_driver_program,
                             bool (*exists)(const std::string&)) {
  const std::string dir = self.substr(0, self.rfind('/'));
  const std::string beside = dir + "/" + kDriverProgramName;
  std::vector<std::string> candidates = {beside};
  if (!build_service_dir.empty() && dir == build_service_dir) {
    candidates.push_back(build_driver_program);
  }
  candidates.push_back(std::string("/usr/sbin/") + kDriverProgramName);
  candidates.push_back(std::string("/usr/bin/") + kDriverProgramName);
  for (const std::string& candidate : candidates) {
    if (exists(candidate)) return candidate;
  }
  return beside;
}

}  // namespace orvi::host
