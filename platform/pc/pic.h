// The PC's master 8259A interrupt controller at 20h/21h, named as the data
// sheet names its commands: ICW1 to ICW4 to set it up, OCW2 for the end of
// interrupt, OCW3 to choose what the command port reads.
#pragma once

#include <cstdint>

namespace pic {

inline constexpr uint16_t kCommandPort = 0x20;  // ICW1, OCW2, OCW3; reads IRR or ISR
inline constexpr uint16_t kMaskPort = 0x21;     // IMR; ICW2 to ICW4 after ICW1

// ICW1 (on the command port): bit 4 marks it.
inline constexpr uint8_t kIcw1 = 0x10;
inline constexpr uint8_t kIcw1Single = 0x02;  // no ICW3
inline constexpr uint8_t kIcw1NeedIcw4 = 0x01;
// ICW2: the vector of IRQ 0; its low three bits are the IRQ's.
inline constexpr uint8_t kIcw2VectorMask = 0xF8;

// OCW2 (bits 3 and 4 clear): the end of interrupt.
inline constexpr uint8_t kOcw2CommandMask = 0xE0;
inline constexpr uint8_t kNonSpecificEoi = 0x20;
inline constexpr uint8_t kSpecificEoi = 0x60;
inline constexpr uint8_t kOcw2LevelMask = 0x07;

// OCW3 (bit 3 set, bit 4 clear): which register the next read of the command port gives.
inline constexpr uint8_t kOcw3 = 0x08;
inline constexpr uint8_t kOcw3ReadRegister = 0x02;
inline constexpr uint8_t kOcw3ReadIsr = 0x01;
inline constexpr uint8_t kOcw3ReadIrr = kOcw3 | kOcw3ReadRegister;

inline constexpr uint8_t kIrqCount = 8;
inline constexpr uint8_t kFirstVector = 0x08;  // IRQ 0 -> INT 08h on the PC
constexpr uint8_t Bit(uint8_t irq) { return static_cast<uint8_t>(1u << irq); }
constexpr uint8_t VectorOf(uint8_t irq) { return static_cast<uint8_t>(kFirstVector + irq); }

// The PC's own inputs.
inline constexpr uint8_t kTimerIrq = 0;  // the 8254's counter 0: the BIOS tick
inline constexpr uint8_t kKeyboardIrq = 1;
inline constexpr uint8_t kCascadeIrq = 2;  // the AT's second 8259
inline constexpr uint8_t kFloppyIrq = 6;

}  // namespace pic
