// The DOS services that the store and the serial driver take memory blocks
// and interrupt vectors from, each one INT 21h call.
#pragma once

#include <cstdint>

#include "platform/pc/dos.h"

namespace platform {

// Allocates a block of at least `paragraphs` 16-byte paragraphs. Returns true
// and the block's segment, or false with nothing allocated.
bool DosAllocate(uint16_t paragraphs, uint16_t& segment);
// Gives a block back; DOS's answer is not looked at.
void DosFree(uint16_t segment);
// The vector's handler as a far address: segment high word, offset low word.
uint32_t DosGetVector(uint8_t vector);
void DosSetVector(uint8_t vector, uint32_t handler);

}  // namespace platform
