// The PC's 8254 programmable interval timer, whose counter 0 drives IRQ 0 and
// so the BIOS tick, named as the data sheet names it.
#pragma once

#include <cstdint>

namespace pit {

inline constexpr uint16_t kCounter0 = 0x40;
inline constexpr uint16_t kControl = 0x43;
inline constexpr uint8_t kPortCount = 4;  // counters 0 to 2 and the control word, from 40h
inline constexpr uint32_t kInputHz = 1193182;
// The BIOS loads counter 0 with 0, which counts as 65,536: one tick.
inline constexpr uint32_t kClocksPerTick = 65536;

// Control word: counter select (bits 6-7), read/write (4-5), mode (1-3), BCD (0).
inline constexpr uint8_t kSelectMask = 0xC0;
inline constexpr uint8_t kSelectCounter0 = 0x00;
inline constexpr uint8_t kSelectReadBack = 0xC0;
inline constexpr uint8_t kAccessMask = 0x30;
inline constexpr uint8_t kAccessLatch = 0x00;        // counter latch command
inline constexpr uint8_t kAccessLowThenHigh = 0x30;  // the BIOS's choice
inline constexpr uint8_t kModeShift = 1;
inline constexpr uint8_t kModeMask = 0x07;
inline constexpr uint8_t kModeRateGenerator = 2;  // 6 reads as 2
inline constexpr uint8_t kModeSquareWave = 3;     // 7 reads as 3; the BIOS's choice
inline constexpr uint8_t kModeAlias = 4;          // modes 6 and 7 are 2 and 3 again

// Read-back command (8254 only): bits 5 and 4 are active low.
inline constexpr uint8_t kReadBackNoCount = 0x20;
inline constexpr uint8_t kReadBackNoStatus = 0x10;
inline constexpr uint8_t kReadBackCounter0 = 0x02;

// The status byte that a read-back latches: the OUT pin, the null count
// flag, then the counter's read/write, mode and BCD bits as programmed.
inline constexpr uint8_t kStatusOut = 0x80;
inline constexpr uint8_t kStatusNullCount = 0x40;
inline constexpr uint8_t kStatusProgrammingMask = 0x3F;

}  // namespace pit
