// A FOSSIL serial driver (revision 5) as a program calls it through INT 14h:
// the signature its handler carries, the function numbers (AH, with DX the
// port: 0 for COM1, 1 for COM2, ...), the status bits of 03h, the line
// format of 00h and the driver information that 1Bh gives.
#pragma once

#include <cstdint>

namespace fossil {

inline constexpr uint8_t kInterrupt = 0x14;

// At these offsets of the INT 14h vector's target: the word 1954h, then the
// highest function the driver offers. A BIOS's INT 14h has no such word.
inline constexpr uint16_t kSignatureOffset = 6;
inline constexpr uint16_t kHighestFunctionOffset = 8;
inline constexpr uint16_t kSignature = 0x1954;

// Function numbers (AH).
inline constexpr uint8_t kSetFormat = 0x00;      // AL the format (below); the BBS's to call, not a door's
inline constexpr uint8_t kSendWaiting = 0x01;    // AL the byte; waits for room
inline constexpr uint8_t kReceiveWaiting = 0x02; // AL the byte; waits for one
inline constexpr uint8_t kStatus = 0x03;         // AX the status (below)
inline constexpr uint8_t kInitialise = 0x04;     // AX kSignature for a port it serves, BL the highest
                                                 // function, BH the revision; raises DTR
inline constexpr uint8_t kDeinitialise = 0x05;   // leaves DTR as it is
inline constexpr uint8_t kSetDtr = 0x06;         // AL 0 lowers DTR (hangs the caller up), 1 raises it
inline constexpr uint8_t kTimerFacts = 0x07;     // AL the tick interrupt, AH ticks a second, DX ms a tick
inline constexpr uint8_t kFlushOutput = 0x08;    // waits until all output has gone, without a bound
inline constexpr uint8_t kPurgeOutput = 0x09;
inline constexpr uint8_t kPurgeInput = 0x0A;
inline constexpr uint8_t kSendNoWait = 0x0B;     // AL the byte; AX 1 taken, 0 no room
inline constexpr uint8_t kPeek = 0x0C;           // AX the next byte, or kNothing
inline constexpr uint8_t kKeyboardPeek = 0x0D;   // AX the next key, or kNothing; the key stays
inline constexpr uint8_t kKeyboardWaiting = 0x0E;  // AX the next key; waits for one
inline constexpr uint8_t kFlowControl = 0x0F;    // AL the kinds of flow control on (below)
inline constexpr uint8_t kBlockRead = 0x18;      // ES:DI the buffer, CX its size; AX bytes read; no wait
inline constexpr uint8_t kBlockWrite = 0x19;     // ES:DI the bytes, CX their count; AX bytes taken; no wait
inline constexpr uint8_t kDriverInfo = 0x1B;     // ES:DI a buffer, CX its size; AX bytes given (below)

inline constexpr uint8_t kRevision = 5;
inline constexpr uint16_t kNothing = 0xFFFF;  // 0Ch and 0Dh: no byte, no key
inline constexpr uint8_t kDtrLow = 0;
inline constexpr uint8_t kDtrHigh = 1;

// 07h's answer on a PC: the BIOS's tick, 18.2 times a second.
inline constexpr uint8_t kTickInterrupt = 0x1C;
inline constexpr uint8_t kTicksPerSecond = 18;
inline constexpr uint16_t kMillisecondsPerTick = 55;

// 03h's status word: AH the buffers, AL the modem lines.
inline constexpr uint16_t kStatusInputReady = 0x0100;
inline constexpr uint16_t kStatusInputOverrun = 0x0200;
inline constexpr uint16_t kStatusOutputRoom = 0x2000;
inline constexpr uint16_t kStatusOutputEmpty = 0x4000;
inline constexpr uint16_t kStatusAlwaysSet = 0x0008;
inline constexpr uint16_t kStatusCarrier = 0x0080;  // DCD

// 0Fh's AL.
inline constexpr uint8_t kFlowXonXoffOutput = 0x01;
inline constexpr uint8_t kFlowCtsRts = 0x02;
inline constexpr uint8_t kFlowXonXoffInput = 0x08;

// 00h's AL, and the speed byte of 1Bh: the speed in bits 7-5, parity in
// bits 4-3, two stop bits in bit 2, the length in bits 1-0 (as LCR's).
inline constexpr uint8_t kSpeedShift = 5;
inline constexpr uint8_t kSpeedCodes = 8;
inline constexpr uint8_t kParityShift = 3;
inline constexpr uint8_t kParityMask = 0x03;  // 00b none, 01b odd, 11b even
inline constexpr uint8_t kTwoStopBits = 0x04;
inline constexpr uint8_t kLengthMask = 0x03;  // 10b 7 bits, 11b 8 bits
// Bits a second for each speed code: 010b 300 up to 111b 9600, then 000b
// 19,200 and 001b 38,400.
inline constexpr uint32_t kSpeeds[kSpeedCodes] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
// The UART divisor (115,200 / speed) of a speed code: 384 for code 2,
// halved with each code after it, round through 0 and 1.
inline constexpr uint16_t kSlowestDivisor = 384;
inline constexpr uint8_t kSlowestCode = 2;
// How many codes a speed code lies above the slowest, round through 0 and 1.
constexpr uint8_t CodesAboveSlowest(uint8_t code) {
  return static_cast<uint8_t>((code - kSlowestCode) & (kSpeedCodes - 1));
}
constexpr uint16_t DivisorOf(uint8_t code) {
  return static_cast<uint16_t>(kSlowestDivisor >> CodesAboveSlowest(code));
}
constexpr uint8_t Format(uint8_t speedCode, uint8_t lengthBits) {
  return static_cast<uint8_t>(speedCode << kSpeedShift | lengthBits);
}
inline constexpr uint8_t kLength8 = 0x03;
inline constexpr uint8_t kLength7 = 0x02;

// 1Bh's structure, as many of its bytes as CX allows.
inline constexpr uint16_t kInfoSize = 0x00;          // word: the structure's size
inline constexpr uint16_t kInfoRevision = 0x02;      // byte: the revision it follows
inline constexpr uint16_t kInfoDriverRevision = 0x03;
inline constexpr uint16_t kInfoIdentifier = 0x04;    // far pointer to a text ending in 0
inline constexpr uint16_t kInfoInputSize = 0x08;     // words: the input buffer's size and free bytes
inline constexpr uint16_t kInfoInputFree = 0x0A;
inline constexpr uint16_t kInfoOutputSize = 0x0C;    // words: the output buffer's size and free bytes
inline constexpr uint16_t kInfoOutputFree = 0x0E;
inline constexpr uint16_t kInfoScreenWidth = 0x10;
inline constexpr uint16_t kInfoScreenHeight = 0x11;
inline constexpr uint16_t kInfoSpeed = 0x12;         // byte: as 00h's AL
inline constexpr uint16_t kInfoBytes = 0x13;

}  // namespace fossil
