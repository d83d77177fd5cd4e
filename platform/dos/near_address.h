// The program's own data as DOS calls want it: a .COM keeps code, data and
// stack in one segment, so a near pointer's low 16 bits are its offset in DS.
#pragma once

#include <cstdint>

namespace platform {

inline uint16_t DataSegment() {
  uint16_t ds;
  asm("movw %%ds, %w0" : "=r"(ds));
  return ds;
}

inline uint16_t Near(const void* address) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(address));
}

}  // namespace platform
