// Where the serial port's vector must point: the assembly entry in
// isr_entry.S, which calls serial::ComIsr.
#include <cstdint>

#include "platform/cpu.h"

extern "C" char DosInterruptEntry[];

namespace platform {

uint32_t InterruptEntryAddress() {
  uint16_t cs;
  asm("movw %%cs, %w0" : "=r"(cs));
  return (static_cast<uint32_t>(cs) << 16) |
         static_cast<uint16_t>(reinterpret_cast<uintptr_t>(DosInterruptEntry));
}

}  // namespace platform
