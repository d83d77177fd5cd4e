// Where the vectors must point: the serial port's at the assembly entry in
// isr_entry.S, which calls serial::ComIsr; INT 23h and INT 24h at the
// handlers in dos_handlers.S. All lie in the program's one segment.
#include <cstdint>

#include "platform/cpu.h"

extern "C" char DosInterruptEntry[];
extern "C" char DosBreakEntry[];
extern "C" char DosCriticalErrorEntry[];

namespace platform {

namespace {
uint32_t InCodeSegment(const char* entry) {
  uint16_t cs;
  asm("movw %%cs, %w0" : "=r"(cs));
  return (static_cast<uint32_t>(cs) << 16) | static_cast<uint16_t>(reinterpret_cast<uintptr_t>(entry));
}
}  // namespace

uint32_t InterruptEntryAddress() { return InCodeSegment(DosInterruptEntry); }
uint32_t BreakHandlerAddress() { return InCodeSegment(DosBreakEntry); }
uint32_t CriticalErrorHandlerAddress() { return InCodeSegment(DosCriticalErrorEntry); }

}  // namespace platform
