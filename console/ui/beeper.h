#pragma once
// The console's beeps (800 Hz for a refusal, 3000 Hz for an accepted login). Tests record them.

namespace orvi::console {

class Beeper {
 public:
  virtual ~Beeper() = default;
  virtual void Beep(int frequency_hz, int duration_ms) = 0;
};

// The desktop's bell: X11 and most terminals have no tone of a given pitch.
class QtBeeper : public Beeper {
 public:
  void Beep(int frequency_hz, int duration_ms) override;
};

}  // namespace orvi::console
