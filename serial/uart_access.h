// The one way the driver and its handler touch the UART: a register by its
// name, from the base address the port state holds.
#pragma once

#include <cstdint>

#include "platform/cpu.h"
#include "platform/pc/uart.h"

namespace serial {

inline uint8_t ReadUart(uint16_t base, uart::Reg reg) { return platform::InByte(uart::At(base, reg)); }
inline void WriteUart(uint16_t base, uart::Reg reg, uint8_t value) {
  platform::OutByte(uart::At(base, reg), value);
}

}  // namespace serial
