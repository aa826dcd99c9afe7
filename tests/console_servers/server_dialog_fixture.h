#pragma once
// What the server dialog tests share: a fresh store with the keys installation creates, the
// scripted network library and recording message boxes and beeper. The QApplication comes from
// tests/support/qt_test_main.cc.

#include <QApplication>
#include <ostream>

#include "console/ui/console_services.h"
#include "tests/support/store_root_test.h"
#include "tests/support/console_fakes.h"
#include "tests/support/fake_norvane.h"

// Readable QStrings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace orvi::console::testing {

class ServerDialogTest : public orvi::testing::StoreRootTest {
 protected:
  orvi::testing::FakeNorvane norvane;
  orvi::testing::RecordingMessageBoxes boxes;
  orvi::testing::RecordingBeeper beeper;
  orvi::testing::CountingDriverRestart restart;
  ConsoleServices services{boxes, beeper, restart, norvane};
};

}  // namespace orvi::console::testing
