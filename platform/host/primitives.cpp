// The CPU primitives of platform/cpu.h on the emulated PC: each acts on the
// current Machine, and the CPU may take an interrupt after each of them. And
// the far heap's adjustment, which only goes into the machine's trace.
#include <cstring>

#include "platform/cpu.h"
#include "platform/host/machine.h"
#include "platform/pc/dos.h"
#include "platform/pc/x86.h"
#include "platform/runtime.h"

namespace platform {

namespace {
host::Machine& M() { return host::Machine::Current(); }

// Where a run of count bytes from segment:offset lies in one piece below
// 1 MiB, its host address; nullptr when it wraps at 1 MiB.
uint8_t* Contiguous(host::Machine& m, uint16_t segment, uint16_t offset, uint16_t count) {
  const uint32_t start = uint32_t{segment} * 16 + offset;
  if (start + count > x86::kAddressSpaceBytes) return nullptr;
  return m.Linear(start);
}
}  // namespace

uint8_t InByte(uint16_t port) { return M().In(port); }
void OutByte(uint16_t port, uint8_t value) { M().Out(port, value); }
void OutWord(uint16_t port, uint16_t value) { M().OutWord(port, value); }

void DisableInterrupts() { M().DisableInterrupts(); }
void EnableInterrupts() { M().EnableInterrupts(); }

InterruptFlag SaveAndDisableInterrupts() {
  host::Machine& m = M();
  const InterruptFlag saved = m.InterruptsEnabled() ? x86::kFlagInterrupt : 0;
  m.DisableInterrupts();
  return saved;
}

void RestoreInterrupts(InterruptFlag saved) {
  if ((saved & x86::kFlagInterrupt) != 0) {
    M().EnableInterrupts();
  } else {
    M().DisableInterrupts();
  }
}

// As on a PC, a wait enables interrupts first.
void Idle() {
  host::Machine& m = M();
  m.EnableInterrupts();
  m.Idle();
}
// A polled device changes only at the machine's next event: go there.
void PollWait() { Idle(); }

uint8_t FarReadByte(uint16_t segment, uint16_t offset) {
  host::Machine& m = M();
  const uint8_t value = m.ReadByte(segment, offset);
  m.DeliverInterrupts();
  return value;
}

void FarWriteByte(uint16_t segment, uint16_t offset, uint8_t value) {
  host::Machine& m = M();
  m.WriteByte(segment, offset, value);
  m.DeliverInterrupts();
}

uint16_t FarReadWord(uint16_t segment, uint16_t offset) {
  host::Machine& m = M();
  const uint16_t value = m.ReadWord(segment, offset);
  m.DeliverInterrupts();
  return value;
}

void FarWriteWord(uint16_t segment, uint16_t offset, uint16_t value) {
  host::Machine& m = M();
  m.WriteWord(segment, offset, value);
  m.DeliverInterrupts();
}

void FarReadBytes(uint16_t segment, uint16_t offset, void* destination, uint16_t count) {
  host::Machine& m = M();
  auto* to = static_cast<uint8_t*>(destination);
  if (const uint8_t* from = Contiguous(m, segment, offset, count)) {
    std::memcpy(to, from, count);
  } else {
    for (uint16_t i = 0; i < count; ++i) to[i] = m.ReadByte(segment, static_cast<uint16_t>(offset + i));
  }
  m.DeliverInterrupts();
}

void FarWriteBytes(uint16_t segment, uint16_t offset, const void* source, uint16_t count) {
  host::Machine& m = M();
  const auto* from = static_cast<const uint8_t*>(source);
  if (uint8_t* to = Contiguous(m, segment, offset, count)) {
    std::memcpy(to, from, count);
  } else {
    for (uint16_t i = 0; i < count; ++i) m.WriteByte(segment, static_cast<uint16_t>(offset + i), from[i]);
  }
  m.DeliverInterrupts();
}

void FarFill(uint16_t segment, uint16_t offset, uint8_t value, uint16_t count) {
  host::Machine& m = M();
  if (uint8_t* to = Contiguous(m, segment, offset, count)) {
    std::memset(to, value, count);
  } else {
    for (uint16_t i = 0; i < count; ++i) m.WriteByte(segment, static_cast<uint16_t>(offset + i), value);
  }
  m.DeliverInterrupts();
}

void FarCopy(uint16_t destinationSegment, uint16_t destinationOffset, uint16_t sourceSegment,
             uint16_t sourceOffset, uint16_t count) {
  host::Machine& m = M();
  // Ascending, as rep movs with DF clear: a destination below an overlapping
  // source comes out right, and so does memmove, which is what runs unless
  // the copy would repeat its own bytes as rep movs does.
  uint8_t* to = Contiguous(m, destinationSegment, destinationOffset, count);
  const uint8_t* from = Contiguous(m, sourceSegment, sourceOffset, count);
  if (to != nullptr && from != nullptr && (to <= from || to >= from + count)) {
    std::memmove(to, from, count);
    m.DeliverInterrupts();
    return;
  }
  for (uint16_t i = 0; i < count; ++i) {
    m.WriteByte(destinationSegment, static_cast<uint16_t>(destinationOffset + i),
                m.ReadByte(sourceSegment, static_cast<uint16_t>(sourceOffset + i)));
  }
  m.DeliverInterrupts();
}

void FarMove(uint16_t segment, uint16_t destinationOffset, uint16_t sourceOffset, uint16_t count) {
  host::Machine& m = M();
  uint8_t* to = Contiguous(m, segment, destinationOffset, count);
  uint8_t* from = Contiguous(m, segment, sourceOffset, count);
  if (to != nullptr && from != nullptr) {
    std::memmove(to, from, count);
  } else if (destinationOffset <= sourceOffset) {
    for (uint16_t i = 0; i < count; ++i) {
      m.WriteByte(segment, static_cast<uint16_t>(destinationOffset + i),
                  m.ReadByte(segment, static_cast<uint16_t>(sourceOffset + i)));
    }
  } else {
    for (uint16_t i = count; i > 0; --i) {
      m.WriteByte(segment, static_cast<uint16_t>(destinationOffset + i - 1),
                  m.ReadByte(segment, static_cast<uint16_t>(sourceOffset + i - 1)));
    }
  }
  m.DeliverInterrupts();
}

void TransferBuffer(uint16_t& segment, uint16_t& offset) {
  segment = M().ProgramSegment();
  offset = host::Machine::kTransferOffset;
}

void Interrupt(uint8_t number, Regs& regs) { M().SoftwareInterrupt(number, regs); }

uint32_t InterruptEntryAddress() { return host::Machine::kInterruptEntryAddress; }

namespace {
// The program's INT 23h and INT 24h handlers on the emulated PC: what the
// two entries of platform/dos/dos_handlers.S do on a PC.
host::Machine::Return IgnoreBreak(Regs&) { return host::Machine::Return::kIret; }

host::Machine::Return FailCriticalError(Regs& regs) {
  if ((regs.ah() & dos::kCriticalFailAllowed) != 0) {
    regs.set_al(dos::kCriticalFail);
    return host::Machine::Return::kIret;
  }
  regs.ax = dos::kErrorFail;
  regs.flags = static_cast<uint16_t>(regs.flags | Regs::kCarryFlag);
  return host::Machine::Return::kToProgram;
}
}  // namespace

uint32_t BreakHandlerAddress() {
  M().SetRoutine(host::Machine::kBreakEntryAddress, IgnoreBreak);
  return host::Machine::kBreakEntryAddress;
}

uint32_t CriticalErrorHandlerAddress() {
  M().SetRoutine(host::Machine::kCriticalErrorEntryAddress, FailCriticalError);
  return host::Machine::kCriticalErrorEntryAddress;
}

void StartProgram(const char* name) { M().StartProgram(name); }

void AdjustFarHeap(int32_t bytes) { M().trace().RecordFarHeap(bytes); }

}  // namespace platform
