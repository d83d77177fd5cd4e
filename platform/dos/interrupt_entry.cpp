// Where the vectors must point: the serial port's at the assembly entry in
// isr_entry.S, which calls the program's ProgramInterruptHandler; INT 23h and
// INT 24h at the handlers in dos_handlers.S. All lie in the program's one segment.
#include <cstdint>

#include "platform/cpu.h"

extern "C" char DosInterruptEntry[];
extern "C" char DosBreakEntry[];
extern "C" char DosCriticalErrorEntry[];

namespace platform {

namespace {
// CS in the high word, the entry's offset in the low word.
uint32_t InCodeSegment(const char* entry) {
  uint32_t address;
  asm("movw %%cs, %w0\n\tshll $16, %0\n\tmovw %w1, %w0" : "=&r"(address) : "g"(entry));
  return address;
}
}  // namespace

uint32_t InterruptEntryAddress() { return InCodeSegment(DosInterruptEntry); }
uint32_t BreakHandlerAddress() { return InCodeSegment(DosBreakEntry); }
uint32_t CriticalErrorHandlerAddress() { return InCodeSegment(DosCriticalErrorEntry); }

}  // namespace platform
