// The emulated PC's software interrupt and interrupt-flag guard, ordinary
// functions (platform/host/primitives.cpp). The build puts this folder on the include
// path for the host; platform/cpu.h includes it.
#pragma once

#include <cstdint>

#include "platform/regs.h"

namespace platform {

void Interrupt(uint8_t number, Regs& regs);

// The emulated CPU's interrupt flag as x86::kFlagInterrupt or 0.
using InterruptFlag = uint16_t;
InterruptFlag SaveAndDisableInterrupts();
void RestoreInterrupts(InterruptFlag saved);

}  // namespace platform
