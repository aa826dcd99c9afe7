#pragma once
// What the server dialog tests share: an offscreen QApplication, a fresh store with the keys
// installation creates, the scripted network library and recording message boxes and beeper.

#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>

#include "console/ui/console_services.h"
#include "tests/common/schema_store.h"
#include "tests/support/console_fakes.h"
#include "tests/support/fake_norvane.h"

#include <ostream>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace orvi::console::testing {

inline void EnsureOffscreenApp() {
  if (QCoreApplication::instance() != nullptr) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "console_servers_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives for the whole test program
}

class ServerDialogTest : public common::testing::SchemaStoreTest {
 protected:
  void SetUp() override {
    EnsureOffscreenApp();
    SchemaStoreTest::SetUp();
  }

  orvi::testing::FakeNorvane norvane;
  orvi::testing::RecordingMessageBoxes boxes;
  orvi::testing::RecordingBeeper beeper;
  orvi::testing::CountingDriverRestart restart;
  ConsoleServices services{boxes, beeper, restart, norvane};
};

}  // namespace orvi::console::testing
