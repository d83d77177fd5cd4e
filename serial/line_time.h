// How long bytes take on the line, in BIOS ticks, for the driver's bounded
// waits (the UART's and the FOSSIL's).
#pragma once

#include <cstdint>

namespace serial {

// What a UART may hold beyond the ring: a 16550's transmit FIFO and its
// shift register (an 8250 holds two).
inline constexpr uint32_t kBytesHeldByUart = 17;

// BIOS ticks, rounded up, for that many bytes of that length (half bits
// times the divisor's counts) and a margin of one second. Defined with the
// UART's waits in serial/bounded_wait.cpp.
uint32_t TicksFor(uint32_t byteLength, uint32_t bytes);

}  // namespace serial
