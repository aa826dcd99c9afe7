#pragma once
// What every window of the console reaches outside itself: message boxes, beeps, the network
// library and the port driver's reload. The program wires the real ones; tests wire fakes.
// The store is reached through platform/registry at platform::StorePath().

namespace orvi {
class Norvane;
}

namespace orvi::console {

class Beeper;
class DriverRestart;
class MessageBoxes;

struct ConsoleServices {
  MessageBoxes& boxes;
  Beeper& beeper;
  DriverRestart& driver_restart;
  // Called from the UI thread and from login workers at once.
  Norvane& norvane;
};

}  // namespace orvi::console
