// The PC's 8254 timer, counter 0 only, as the BIOS programs it: a reload of
// 65,536 clocks at 1,193,182 Hz, so that its rising OUT edges are the BIOS
// ticks of the machine's clock. Its count and OUT follow the clock exactly;
// the counter latch and the read-back command latch them for the program.
#pragma once

#include <cstdint>

#include "platform/pc/pit.h"

namespace host {

class Clock;

class Pit8254 {
 public:
  explicit Pit8254(const Clock& clock);

  // Port offsets 0 (40h, counter 0) and 3 (43h, control); counters 1 and 2
  // read FFh. A new reload value is not taken: the count stays the BIOS's.
  uint8_t Read(uint8_t offset);
  void Write(uint8_t offset, uint8_t value);

  // Counter 0's mode: 3 as the BIOS leaves it, or another for a test.
  void SetMode(uint8_t mode) { mode_ = mode; }
  uint8_t mode() const { return mode_; }

  // Clocks since the tick's edge, and the count and OUT of counter 0 now.
  uint32_t Phase() const;
  uint16_t Count() const;
  bool Out() const;

 private:
  uint8_t Status() const;

  const Clock& clock_;
  uint8_t mode_ = pit::kModeSquareWave;
  uint8_t latched_[3] = {};  // status, count low, count high, read in turn
  uint8_t latchedBytes_ = 0;
  uint8_t latchedNext_ = 0;
  bool readHighNext_ = false;  // an unlatched count reads low byte, then high
};

}  // namespace host
