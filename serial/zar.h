// ZAR, the serial driver's front end: arguments by reference, the far heap
// kept in step with the ring blocks.
#pragma once

#include <cstdint>

#include "platform/counted_string.h"

namespace serial {

void ComOpen(int16_t& port, int16_t& receiveSize, int16_t& transmitSize, int16_t& status);
void ComSetLine(const CountedString& parity, int16_t& dataBits, int16_t& stopBits);
void ComClose();

}  // namespace serial
