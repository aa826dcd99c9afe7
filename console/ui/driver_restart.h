#pragma once
// "Restart" after ports are added or removed: the port driver reloads its ports; the machine
// is never restarted. Ports that applications hold open are left alone by the reload.

#include <string>

namespace orvi::console {

class DriverRestart {
 public:
  virtual ~DriverRestart() = default;
  // 0 when the driver has been told (or needs nothing), -1 on failure.
  virtual int Restart() = 0;
};

// `systemctl reload ORVI.service` when the driver's unit is installed and active; otherwise the
// running ORVIDriver follows the store by itself, so nothing is needed.
class SystemdDriverRestart : public DriverRestart {
 public:
  int Restart() override;
};

}  // namespace orvi::console
