// The BIOS as the program reads it: its data area at 0040:0000 (the COM ports
// found, the video mode and width, the tick count and the midnight flag) and
// the time of day by INT 1Ah.
#pragma once

#include <cstdint>

namespace bios {

inline constexpr uint16_t kDataSegment = 0x0040;
inline constexpr uint16_t kComPortsOffset = 0x0000;  // four words: the UARTs' bases, 0 where none
inline constexpr uint16_t kVideoModeOffset = 0x0049;
inline constexpr uint16_t kScreenColumnsOffset = 0x004A;  // a word
inline constexpr uint16_t kPageStartOffset = 0x004E;      // a word: the page shown, from the video segment
inline constexpr uint16_t kTickCountOffset = 0x006C;    // 32-bit, low word first
inline constexpr uint16_t kMidnightFlagOffset = 0x0070;  // set when the count passes midnight
inline constexpr uint16_t kLastRowOffset = 0x0084;       // EGA and later: rows - 1

// The tick count runs at the timer's 1,193,182 Hz / 65,536 (about 18.2065 a
// second) and goes back to 0 at this count: midnight.
inline constexpr uint32_t kTicksPerDay = 0x001800B0;

inline constexpr uint8_t kTimeOfDayInterrupt = 0x1A;
inline constexpr uint8_t kGetTickCount = 0x00;  // CX:DX the count, AL the midnight flag (cleared)
inline constexpr uint8_t kKeyboardInterrupt = 0x16;
inline constexpr uint8_t kReadKey = 0x00;   // INT 16h: AX the next key, waiting for one
inline constexpr uint8_t kKeyReady = 0x01;  // INT 16h: ZF clear and AX the next key (kept) when there is one

}  // namespace bios
