/*
 * Rings the desktop bell for each beep, whatever pitch or length is asked.
 */
#include "console/ui/beeper.h"

#include <QApplication>

namespace orvi::console {

void QtBeeper::Beep(int, int) { QApplication::beep(); }

}  // namespace orvi::console
