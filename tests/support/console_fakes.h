#pragma once
// Stand-ins for the console's seams: message boxes that answer from a script and record what was
// asked, a beeper that records its tones, a driver restart that counts. UI thread only.

#include <deque>
#include <string>
#include <vector>

#include "console/ui/beeper.h"
#include "console/ui/console_services.h"
#include "console/ui/driver_restart.h"
#include "console/ui/message_boxes.h"
#include "tests/support/fake_norvane.h"

namespace orvi::testing {

class RecordingMessageBoxes final : public console::MessageBoxes {
 public:
  struct Shown {
    std::string text;
    std::string caption;
    console::MessageButtons buttons;
    console::MessageIcon icon;
  };
  std::vector<Shown> shown;
  // Answers, front first; with none left a box answers its first button (Ok or Yes, Retry).
  std::deque<console::MessageAnswer> answers;

  console::MessageAnswer Show(QWidget*, const std::string& text, const std::string& caption,
                              console::MessageButtons buttons, console::MessageIcon icon) override {
    shown.push_back({text, caption, buttons, icon});
    if (!answers.empty()) {
      const console::MessageAnswer a = answers.front();
      answers.pop_front();
      return a;
    }
    switch (buttons) {
      case console::MessageButtons::kYesNo:
      case console::MessageButtons::kYesNoCancel: return console::MessageAnswer::kYes;
      case console::MessageButtons::kRetryCancel: return console::MessageAnswer::kRetry;
      default: return console::MessageAnswer::kOk;
    }
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Shown& s : shown) texts.push_back(s.text);
    return texts;
  }
};

class RecordingBeeper final : public console::Beeper {
 public:
  struct Tone {
    int frequency_hz;
    int duration_ms;
    bool operator==(const Tone&) const = default;
  };
  std::vector<Tone> tones;
  void Beep(int frequency_hz, int duration_ms) override {
    tones.push_back({frequency_hz, duration_ms});
  }
};

class CountingDriverRestart final : public console::DriverRestart {
 public:
  int restarts = 0;
  int result = 0;
  int Restart() override {
    ++restarts;
    return result;
  }
};

// Every seam a console window reaches, faked, with the bundle that hands them to it.
struct FakeConsoleServices {
  FakeNorvane norvane;
  RecordingMessageBoxes boxes;
  RecordingBeeper beeper;
  CountingDriverRestart driver_restart;
  console::ConsoleServices services{boxes, beeper, driver_restart, norvane};
};

}  // namespace orvi::testing
