// The emulated PC's software interrupt, an ordinary function
// (platform/host/primitives.cpp). The build puts this folder on the include
// path for the host; platform/cpu.h includes it.
#pragma once

#include <cstdint>

#include "platform/regs.h"

namespace platform {

void Interrupt(uint8_t number, Regs& regs);

}  // namespace platform
