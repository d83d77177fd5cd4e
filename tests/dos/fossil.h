// FOSSIL.COM's facts, shared by its installer (fossil.cpp), its resident
// handler (fossil_handler.S, through fossil_constants.cpp) and nothing else.
#pragma once

#include <cstdint>

#include "platform/pc/fossil.h"

namespace dostest {

// COM3's line as the FOSSIL programs it, and as 1Bh reports it: 38,400 bit/s, 8N1.
inline constexpr uint16_t kFossilLineDivisor = 3;
inline constexpr uint8_t kFossilFormat = fossil::Format(1, fossil::kLength8);
// LSR reads a no-wait send gives THR to empty (a byte's time at 38,400 bit/s
// many times over) before it answers "no room".
inline constexpr uint16_t kFossilThreTries = 0x4000;
// The handler counts its calls in words: one for each function 00h-1Bh, then
// the 06h calls that lowered DTR, then the calls for a port it does not serve.
inline constexpr uint16_t kFossilFunctions = fossil::kDriverInfo + 1;
inline constexpr uint16_t kFossilDtrLowered = kFossilFunctions;
inline constexpr uint16_t kFossilOtherPorts = kFossilFunctions + 1;
inline constexpr uint16_t kFossilCounted = kFossilFunctions + 2;

}  // namespace dostest
