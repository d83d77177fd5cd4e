// The CPU primitives on a real PC in real mode: port I/O, the interrupt flag,
// far memory through segment registers, and software interrupts. Idle, which
// EndProgram calls, stays with the code that runs after a child program, and
// the method it has found with it (.text.resident, .data.resident, com.ld).
#include "platform/cpu.h"

#include <cstdint>

#include "platform/dos/near_address.h"
#include "platform/pc/dos.h"

namespace platform {
namespace {

enum class IdleMethod : uint8_t { kUnknown = 0, kReleaseTimeSlice, kHalt };
[[gnu::section(".data.resident")]] IdleMethod idleMethod;  // zero at load: not asked yet

[[gnu::section(".text.resident")]] bool ReleaseTimeSlice() {
  Regs regs;
  regs.ax = dos::kReleaseTimeSlice;
  Interrupt(dos::kMultiplexInterrupt, regs);
  return regs.al() == dos::kTimeSliceReleased;
}

uint8_t transferBuffer[kTransferBytes];

}  // namespace

uint8_t InByte(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port) : "memory");
  return value;
}

void OutByte(uint16_t port, uint8_t value) {
  asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

void OutWord(uint16_t port, uint16_t value) {
  asm volatile("outw %w0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

void DisableInterrupts() { asm volatile("cli" : : : "memory"); }

void EnableInterrupts() { asm volatile("sti" : : : "memory"); }

[[gnu::section(".text.resident")]] void Idle() {
  EnableInterrupts();
  if (idleMethod == IdleMethod::kUnknown) {
    idleMethod = ReleaseTimeSlice() ? IdleMethod::kReleaseTimeSlice : IdleMethod::kHalt;
    return;
  }
  if (idleMethod == IdleMethod::kReleaseTimeSlice) {
    ReleaseTimeSlice();
  } else {
    asm volatile("hlt" : : : "memory");  // the timer tick at least wakes it
  }
}

// The poll's own I/O read is the delay: the UART answers within a bus cycle,
// and the timer tick keeps the BIOS count going meanwhile.
void PollWait() { EnableInterrupts(); }

uint8_t FarReadByte(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%w2), %b0" : "=q"(value) : "r"(segment), "b"(offset) : "memory");
  return value;
}

void FarWriteByte(uint16_t segment, uint16_t offset, uint8_t value) {
  asm volatile("movw %w0, %%fs\n\tmovb %b2, %%fs:(%w1)" : : "r"(segment), "b"(offset), "q"(value) : "memory");
}

uint16_t FarReadWord(uint16_t segment, uint16_t offset) {
  uint16_t value;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%w2), %w0" : "=r"(value) : "r"(segment), "b"(offset) : "memory");
  return value;
}

void FarWriteWord(uint16_t segment, uint16_t offset, uint16_t value) {
  asm volatile("movw %w0, %%fs\n\tmovw %w2, %%fs:(%w1)" : : "r"(segment), "b"(offset), "r"(value) : "memory");
}

void FarReadBytes(uint16_t segment, uint16_t offset, void* destination, uint16_t count) {
  uint16_t di = Near(destination);
  asm volatile("pushw %%ds\n\tmovw %w3, %%ds\n\trep movsb\n\tpopw %%ds"
               : "+D"(di), "+S"(offset), "+c"(count)
               : "r"(segment)
               : "memory");
}

void FarWriteBytes(uint16_t segment, uint16_t offset, const void* source, uint16_t count) {
  uint16_t si = Near(source);
  asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep movsb\n\tpopw %%es"
               : "+D"(offset), "+S"(si), "+c"(count)
               : "r"(segment)
               : "memory");
}

void FarFill(uint16_t segment, uint16_t offset, uint8_t value, uint16_t count) {
  asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep stosb\n\tpopw %%es"
               : "+D"(offset), "+c"(count)
               : "a"(value), "r"(segment)
               : "memory");
}

void FarCopy(uint16_t destinationSegment, uint16_t destinationOffset, uint16_t sourceSegment,
             uint16_t sourceOffset, uint16_t count) {
  asm volatile(
      "pushw %%ds\n\tpushw %%es\n\t"
      "movw %w3, %%es\n\tmovw %w4, %%ds\n\t"
      "shrw $1, %w2\n\trep movsw\n\tadcw %w2, %w2\n\trep movsb\n\t"
      "popw %%es\n\tpopw %%ds"
      : "+D"(destinationOffset), "+S"(sourceOffset), "+c"(count)
      : "a"(destinationSegment), "d"(sourceSegment)
      : "memory", "cc");
}

void FarMove(uint16_t segment, uint16_t destinationOffset, uint16_t sourceOffset, uint16_t count) {
  if (count == 0 || destinationOffset == sourceOffset) return;
  if (destinationOffset < sourceOffset) {
    FarCopy(segment, destinationOffset, segment, sourceOffset, count);
    return;
  }
  // Destination above the source: copy from the last byte down.
  uint16_t last = static_cast<uint16_t>(count - 1);
  uint16_t di = static_cast<uint16_t>(destinationOffset + last);
  uint16_t si = static_cast<uint16_t>(sourceOffset + last);
  asm volatile(
      "pushw %%ds\n\tpushw %%es\n\t"
      "movw %w3, %%es\n\tmovw %w3, %%ds\n\t"
      "std\n\trep movsb\n\tcld\n\t"
      "popw %%es\n\tpopw %%ds"
      : "+D"(di), "+S"(si), "+c"(count)
      : "r"(segment)
      : "memory");
}

void TransferBuffer(uint16_t& segment, uint16_t& offset) {
  uint16_t ds;
  asm("movw %%ds, %w0" : "=r"(ds));
  segment = ds;
  offset = Near(transferBuffer);
}

}  // namespace platform
