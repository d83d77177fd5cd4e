// The real-mode 8086 as the program meets it: the 1 MiB that segment:offset
// addresses reach, 16-byte paragraphs, the FLAGS bits that software
// interrupts hand back, and the two opcodes that stand in memory as code.
#pragma once

#include <cstdint>

namespace x86 {

inline constexpr uint32_t kAddressSpaceBytes = 0x100000;  // segment * 16 + offset wraps here
inline constexpr uint16_t kParagraphBytes = 16;

// The interrupt vector table at 0000:0000: a far address (offset, then
// segment) for each of the 256 vectors.
inline constexpr uint16_t kVectorBytes = 4;
constexpr uint16_t VectorOffset(uint8_t number) { return static_cast<uint16_t>(number * kVectorBytes); }

// FLAGS
inline constexpr uint16_t kFlagCarry = 0x0001;
inline constexpr uint16_t kFlagReserved = 0x0002;  // bit 1 always reads 1
inline constexpr uint16_t kFlagZero = 0x0040;
inline constexpr uint16_t kFlagInterrupt = 0x0200;
inline constexpr uint16_t kFlagOverflow = 0x0800;

inline constexpr uint8_t kOpcodeInt = 0xCD;  // INT imm8
inline constexpr uint8_t kOpcodeIret = 0xCF;

}  // namespace x86
