// The PC's software interrupt and the interrupt flag's guard, inline: every call names its number as a
// constant, and the interrupts the program calls most have an entry of their
// own in software_interrupt.S, so that a call passes the register set alone.
// The build puts this folder on the include path for DOS; platform/cpu.h
// includes it.
#pragma once

#include <cstdint>

#include "platform/pc/dos.h"
#include "platform/pc/ems.h"
#include "platform/pc/video.h"
#include "platform/regs.h"

// The register set's address in EAX; the number in DL for the general entry.
extern "C" {
__attribute__((regparm(2))) void DosSoftwareInterrupt(platform::Regs* regs, uint8_t number);
__attribute__((regparm(1))) void DosInterrupt10(platform::Regs* regs);
__attribute__((regparm(1))) void DosInterrupt21(platform::Regs* regs);
__attribute__((regparm(1))) void DosInterrupt67(platform::Regs* regs);
}

namespace platform {

// The interrupt flag saved with the other flags, and put back by POPF (the
// other flags are the caller's too).
using InterruptFlag = uint16_t;
[[gnu::always_inline]] inline InterruptFlag SaveAndDisableInterrupts() {
  InterruptFlag flags;
  asm volatile("pushfw\n\tcli\n\tpopw %w0" : "=r"(flags) : : "memory");
  return flags;
}
[[gnu::always_inline]] inline void RestoreInterrupts(InterruptFlag saved) {
  asm volatile("pushw %w0\n\tpopfw" : : "r"(saved) : "memory", "cc");
}

[[gnu::always_inline]] inline void Interrupt(uint8_t number, Regs& regs) {
  switch (number) {
    case video::kInterrupt:
      return DosInterrupt10(&regs);
    case dos::kInterrupt:
      return DosInterrupt21(&regs);
    case ems::kInterrupt:
      return DosInterrupt67(&regs);
    default:
      return DosSoftwareInterrupt(&regs, number);
  }
}

}  // namespace platform
