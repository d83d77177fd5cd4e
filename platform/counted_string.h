// A byte string as the whole program passes it: a 16-bit length and the
// address of its bytes (code page 437, any values, no terminator).
#pragma once

#include <cstdint>

struct CountedString {
  uint16_t length = 0;
  const uint8_t* text = nullptr;
};
