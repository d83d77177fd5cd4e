// CPU primitives: the few operations that differ between a real PC and the
// emulated one. Everything else in platform/ and the whole core sit on these.
#pragma once

#include <cstdint>

#include "platform/regs.h"
#include "platform_interrupt.h"

namespace platform {

// I/O ports.
uint8_t InByte(uint16_t port);
void OutByte(uint16_t port, uint8_t value);
void OutWord(uint16_t port, uint16_t value);  // low byte to port, high byte to port + 1

// The processor's interrupt flag: set or cleared whatever it was; or, for a
// section that the interrupt handler must not enter, cleared with the flag as
// it was given back, and put back so at the section's end.
void DisableInterrupts();
void EnableInterrupts();
// InterruptFlag SaveAndDisableInterrupts() and void RestoreInterrupts(
// InterruptFlag saved), with InterruptFlag the FLAGS word as saved (only its
// IF bit counts), are declared by the platform's own platform_interrupt.h
// (inline on DOS).

// Interrupts disabled for a scope, the flag as the caller had it afterwards.
class InterruptsDisabled {
 public:
  [[gnu::always_inline]] InterruptsDisabled() : saved_(SaveAndDisableInterrupts()) {}
  [[gnu::always_inline]] ~InterruptsDisabled() { RestoreInterrupts(saved_); }
  InterruptsDisabled(const InterruptsDisabled&) = delete;
  InterruptsDisabled& operator=(const InterruptsDisabled&) = delete;

 private:
  const InterruptFlag saved_;
};

// Waits a little with interrupts enabled: until the next interrupt on a PC,
// the next event of the emulated machine on the host.
void Idle();
// One step of a loop that polls a device with interrupts enabled, where no
// interrupt will say that the device is ready. On a PC it returns at once
// (halting would hold each step for a timer tick); on the host it lets time
// pass to the emulated machine's next event, so that the device can change.
void PollWait();

// Far memory, addressed by paragraph segment and offset. Offsets never wrap
// past FFFFh within one call.
uint8_t FarReadByte(uint16_t segment, uint16_t offset);
void FarWriteByte(uint16_t segment, uint16_t offset, uint8_t value);
uint16_t FarReadWord(uint16_t segment, uint16_t offset);
void FarWriteWord(uint16_t segment, uint16_t offset, uint16_t value);
// Near bytes (the program's own data) to and from far memory.
void FarReadBytes(uint16_t segment, uint16_t offset, void* destination, uint16_t count);
void FarWriteBytes(uint16_t segment, uint16_t offset, const void* source, uint16_t count);
void FarFill(uint16_t segment, uint16_t offset, uint8_t value, uint16_t count);
// Far to far, ascending, 16-bit words where the count allows. The regions may
// overlap only when the destination lies below the source.
void FarCopy(uint16_t destinationSegment, uint16_t destinationOffset, uint16_t sourceSegment,
             uint16_t sourceOffset, uint16_t count);
// Within one block, overlapping either way (like memmove).
void FarMove(uint16_t segment, uint16_t destinationOffset, uint16_t sourceOffset, uint16_t count);

// A buffer in the program's own memory that DOS and BIOS calls can address
// by segment:offset (file names, file blocks): the core's data has no
// segment:offset on the host, so every such call goes through here.
inline constexpr uint16_t kTransferBytes = 512;
void TransferBuffer(uint16_t& segment, uint16_t& offset);

// Software interrupt n with the register set in and out:
// void Interrupt(uint8_t number, Regs& regs), declared by the platform's own
// platform_interrupt.h (inline on DOS), which the build finds.

// The far address (segment in the high word, offset in the low word) that an
// interrupt vector must hold to lead into the program's hardware interrupt
// handler: on DOS the ProgramInterruptHandler that the program defines
// (platform/dos/program_entry.h), on the emulated PC the handler given to
// the machine by whoever wires it.
uint32_t InterruptEntryAddress();

// The far addresses that INT 23h and INT 24h hold while the program runs.
// The Ctrl-Break handler returns by IRET, so DOS goes on with the call. The
// critical-error handler answers Fail (the call ends with error 83); where
// DOS does not offer Fail (before 3.1), it goes back to the program's INT 21h
// itself with the carry set and AX 83, as a Fail would.
uint32_t BreakHandlerAddress();
uint32_t CriticalErrorHandlerAddress();

// Starts another program by name (no directory, no extension) and returns when
// it has ended. The one run-time service that each platform does its own way.
void StartProgram(const char* name);

}  // namespace platform
