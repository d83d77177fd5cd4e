// The driver's send waits within a bound (serial/bounded_wait.cpp): for
// room in the transmit ring, and on the polled way, for the holding
// register. Inside the driver only.
#pragma once

#include <cstdint>

namespace serial {

// How long the transmit side may make no progress before the driver stops
// waiting for it: the whole ring's time and the margin. Read from the UART at
// the first wait of a send, not before.
class StallBound {
 public:
  uint32_t Ticks();

 private:
  uint32_t ticks_ = 0;  // never 0 once read: the margin alone is 19 ticks
};

// Waits while the ring is full: the handler makes room. A ring that makes no
// progress for the stall bound has lost its interrupt: the foreground then
// sends what is queued, and every later byte of the open, by polling LSR
// (TransmitPath::kPolling).
void WaitForRoom(StallBound& bound);
// Polls LSR until THR is empty. A UART whose THRE does not come within the
// bound cannot send at all: the rest of this open's bytes are dropped
// (TransmitPath::kDropping), so that nothing waits on it again; false then.
bool WaitForHoldingRegister(StallBound& bound);

}  // namespace serial
