// The far heap on DOS: GATE.COM keeps no far heap of its own (its blocks come
// straight from DOS), so an adjustment has nothing to do and costs no byte.
// The build puts this folder on the include path for DOS; platform/runtime.h
// includes it.
#pragma once

#include <cstdint>

namespace platform {

[[gnu::always_inline]] inline void AdjustFarHeap(int32_t /*bytes*/) {}

}  // namespace platform
