// ORVI2000: the management console. "ORVI2000 ORVI_CONFIG" runs the configuration mode (Default
// Login, then Add New Port until it ends otherwise) without a main window.

#include <QApplication>
#include <cstdio>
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

#ifndef ORVI_VERSION_TEXT
#define ORVI_VERSION_TEXT "unknown"
#endif

namespace {

// How long closing the window waits for login workers still in the library.
constexpr int kWorkerJoinBoundMs = 3000;

constexpr char kUsage[] =
    "Usage: ORVI2000 [Qt options]\n"
    "       ORVI2000 ORVI_CONFIG\n"
    "       ORVI2000 --help | --version\n"
    "\n"
    "The management console of ORVI2000: finds AG Servers, lists their lines, and creates and\n"
    "maps virtual serial ports.\n"
    "\n"
    "  (no argument)  open the console's window\n"
    "  ORVI_CONFIG    show the Default Login dialog, then the Add New Port dialog until it is\n"
    "                 cancelled, without the window\n"
    "  --help, -h     show this text\n"
    "  --version      show the version\n"
    "\n"
    "Environment:\n"
    "  ORVI_ROOT        use the store $ORVI_ROOT/registry.db\n"
    "  QT_QPA_PLATFORM  Qt's window system plugin (for example offscreen)\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace orvi::console;
  const StartMode mode = ReadStartArguments(argc, argv, false);
  if (mode == StartMode::kHelp) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (mode == StartMode::kVersion) {
    std::printf("ORVI2000 %s\n", ORVI_VERSION_TEXT);
    return 0;
  }
  QApplication app(argc, argv);
  // Qt has taken its own options out of argv; what starts with '-' now is no option of either.
  int unknown_at = 0;
  if (mode == StartMode::kWindow &&
      ReadStartArguments(argc, argv, true, &unknown_at) == StartMode::kUnknownOption) {
    std::fprintf(stderr, "ORVI2000: unknown option %s\n\n", argv[unknown_at]);
    std::fputs(kUsage, stderr);
    return 2;
  }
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

  if (mode == StartMode::kConfigMode) return RunConfigMode(services);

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
