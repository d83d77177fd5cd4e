// How long bytes take on the line, in BIOS ticks, and when a drain stops
// waiting for a caller: what the driver's bounded waits (the UART's and the
// FOSSIL's) share.
#pragma once

#include <cstdint>

#include "platform/pc/uart.h"

namespace serial {

// What a UART may hold beyond the ring, whichever chip it is: the most of
// the chips' rows, a full transmit FIFO and the byte in the shift register
// (an 8250 holds two). A constant: the driver reads no chip's row.
inline constexpr uint32_t kBytesHeldByUart = uart::kMostBytesHeld;

// BIOS ticks, rounded up, for that many bytes of that length (half bits
// times the divisor's counts) and a margin of one second. Defined with the
// UART's waits in serial/bounded_wait.cpp.
uint32_t TicksFor(uint32_t byteLength, uint32_t bytes);
// A caller who has hung up is not waited for: DCD was on at open or since
// and is off now (`dcd`, as the line shows it). A line that never showed
// DCD (a three-wire null modem) is.
bool CarrierLost(bool dcd);

}  // namespace serial
