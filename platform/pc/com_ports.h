// The PC's four standard COM ports: the UART's base address, the 8259 input
// its interrupt line is wired to, and the vector that IRQ leads to.
#pragma once

#include <cstdint>

#include "platform/pc/pic.h"

namespace com {

struct Port {
  uint16_t base;
  uint8_t irq;
  uint8_t vector;
};

inline constexpr Port kCom1 = {0x3F8, 4, pic::VectorOf(4)};
inline constexpr Port kCom2 = {0x2F8, 3, pic::VectorOf(3)};
inline constexpr Port kCom3 = {0x3E8, 4, pic::VectorOf(4)};
inline constexpr Port kCom4 = {0x2E8, 3, pic::VectorOf(3)};

// Indexed by port number - 1.
inline constexpr uint8_t kPortCount = 4;
inline constexpr Port kPorts[kPortCount] = {kCom1, kCom2, kCom3, kCom4};

}  // namespace com
