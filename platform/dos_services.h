// The DOS services that the store and the serial driver take memory blocks
// and interrupt vectors from, each one INT 21h call.
#pragma once

#include <cstdint>

namespace platform {

namespace dos {
// INT 21h function numbers (AH).
inline constexpr uint8_t kSetVector = 0x25;
inline constexpr uint8_t kGetVector = 0x35;
inline constexpr uint8_t kOpenFile = 0x3D;
inline constexpr uint8_t kCloseFile = 0x3E;
inline constexpr uint8_t kReadFile = 0x3F;
inline constexpr uint8_t kWriteFile = 0x40;
inline constexpr uint8_t kAllocate = 0x48;
inline constexpr uint8_t kFree = 0x49;
inline constexpr uint8_t kResize = 0x4A;
inline constexpr uint8_t kExec = 0x4B;
inline constexpr uint8_t kExit = 0x4C;
inline constexpr uint8_t kInterrupt = 0x21;

// Ctrl-Break (INT 23h) and critical errors (INT 24h). On entry to INT 24h, AH
// says what failed and which answers DOS allows (DOS 3.1 and later); AL on
// return is the answer.
inline constexpr uint8_t kBreakInterrupt = 0x23;
inline constexpr uint8_t kCriticalErrorInterrupt = 0x24;
inline constexpr uint8_t kCriticalCharacterDevice = 0x80;
inline constexpr uint8_t kCriticalIgnoreAllowed = 0x20;
inline constexpr uint8_t kCriticalRetryAllowed = 0x10;
inline constexpr uint8_t kCriticalFailAllowed = 0x08;
inline constexpr uint8_t kCriticalWrite = 0x01;
inline constexpr uint8_t kCriticalIgnore = 0;
inline constexpr uint8_t kCriticalRetry = 1;
inline constexpr uint8_t kCriticalAbort = 2;
inline constexpr uint8_t kCriticalFail = 3;
// The error code (AX, carry set) of a call whose critical error was answered Fail.
inline constexpr uint16_t kErrorFail = 83;
}  // namespace dos

// Allocates a block of at least `paragraphs` 16-byte paragraphs. Returns true
// and the block's segment, or false with nothing allocated.
bool DosAllocate(uint16_t paragraphs, uint16_t& segment);
// Gives a block back; DOS's answer is not looked at.
void DosFree(uint16_t segment);
// The vector's handler as a far address: segment high word, offset low word.
uint32_t DosGetVector(uint8_t vector);
void DosSetVector(uint8_t vector, uint32_t handler);

}  // namespace platform
