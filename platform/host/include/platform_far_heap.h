// The far heap on the emulated PC: as on DOS there is no far heap to adjust,
// but each adjustment is recorded in the machine's trace, in its place among
// the program's DOS calls (platform/host/primitives.cpp). platform/runtime.h
// includes this header.
#pragma once

#include <cstdint>

namespace platform {

void AdjustFarHeap(int32_t bytes);

}  // namespace platform
