// ORVI2000: the management console. "ORVI2000 ORVI_CONFIG" runs the configuration mode (Default
// Login, then Add New Port until it ends otherwise) without a main window.

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "console/app/config_mode.h"
#include "console/app/main_frame.h"
#include "console/app/startup.h"
#include "console/servers/search.h"
#include "console/ui/beeper.h"
#include "console/ui/console_services.h"
#include "console/ui/driver_restart.h"
#include "console/ui/message_boxes.h"
#include "contracts/norvane.h"
#include "platform/paths.h"

namespace {

// How long closing the window waits for login workers still in the library.
constexpr int kWorkerJoinBoundMs = 3000;

}  // namespace

int main(int argc, char** argv) {
  using namespace orvi::console;
  const bool config_mode = IsConfigMode(JoinArguments(argc, argv));
  QApplication app(argc, argv);
  QApplication::setApplicationName("ORVI2000");

  std::unique_ptr<orvi::Norvane> norvane = orvi::CreateNorvane();
  QtMessageBoxes boxes;
  QtBeeper beeper;
  SystemdDriverRestart restart;
  ConsoleServices services{boxes, beeper, restart, *norvane};

  const std::string notice = StoreNotWritableNotice(orvi::platform::StorePath());
  if (!notice.empty()) {
    boxes.Show(nullptr, notice, "", MessageButtons::kOk, MessageIcon::kWarning);
  }

  if (config_mode) return RunConfigMode(services);

  auto frame = std::make_unique<MainFrame>(services);
  frame->show();
  const int status = app.exec();
  const int left = frame->Search().ShutdownWorkers(kWorkerJoinBoundMs);
  frame.reset();
  // A worker still inside the library after the bound would outlive it: leave without running
  // destructors.
  if (left > 0) std::_Exit(status);
  return status;
}
