// The emulated PC's processor: what it does at every point where it may
// take an interrupt (the interrupt-point hook, the operation time, then the
// 8259's requests as the interrupt flag allows, each to the program's entry
// or to the previous owner's stand-in) and at an INT n (the call filter, the
// program's entry, a routine at the vector's address, or the machine's own
// answer), with the trace's record of both.
#include <stdexcept>

#include "platform/host/machine_impl.h"
#include "platform/pc/x86.h"

namespace host {

// ---- where the vectors lead --------------------------------------------------------

void Machine::SetInterruptEntry(void (*handler)()) { impl_->programHandler = handler; }

uint32_t Machine::StandInEntries(uint8_t vector) const { return impl_->standInEntries[vector]; }

uint32_t Machine::ProgramEntries() const { return impl_->programEntries; }

void Machine::SetCallFilter(CallFilter filter) { impl_->callFilter = std::move(filter); }

void Machine::SetRoutine(uint32_t address, Routine routine) {
  if (routine) {
    impl_->routines.Set(address, std::move(routine));
  } else {
    impl_->routines.Erase(address);
  }
}

void Machine::SetInterruptHook(uint8_t number, InterruptHook hook) { impl_->hooks[number] = std::move(hook); }

// ---- hardware interrupts -----------------------------------------------------------

void Machine::Impl::EnterProgram() {
  ++programEntries;
  if (programHandler == nullptr)
    throw std::logic_error("a vector leads to the program's entry, but none is set");
  programHandler();
}

void Machine::SetOperationTime(int64_t duration_ns) { operationTime_ns_ = duration_ns; }

void Machine::SetInterruptPointHook(std::function<void()> hook) {
  interruptPointHooked_ = static_cast<bool>(hook);
  impl_->interruptPointHook = std::move(hook);
}

void Machine::DeliverPending() {
  Impl& m = *impl_;
  if (m.interruptPointHook && m.depth == 0) {
    Impl::Busy busy(m);
    m.interruptPointHook();
  }
  if (operationTime_ns_ > 0 && m.depth == 0 && m.clock.mode() == Clock::Mode::kVirtual) {
    Impl::Busy busy(m);
    m.clock.AdvanceTo(m.clock.now_ns() + operationTime_ns_);
    m.AdvanceDevices();
  }
  while (interruptsEnabled_ && m.pic.RequestPending()) {
    const int irq = m.pic.Acknowledge();
    if (irq < 0) return;
    const uint8_t vector = static_cast<uint8_t>(m.pic.vector_base() + irq);
    const bool toProgram = Vector(vector) == kInterruptEntryAddress;
    if (m.trace.enabled()) m.trace.RecordIrq(static_cast<uint8_t>(irq), toProgram);

    // The CPU clears IF on entry; IRET brings back the flags it pushed.
    struct Iret {
      Machine& cpu;
      ~Iret() { cpu.interruptsEnabled_ = true; }
    } iret{*this};
    interruptsEnabled_ = false;
    if (toProgram) {
      m.EnterProgram();
    } else {
      // The previous owner's handler: acknowledges and returns.
      ++m.standInEntries[vector];
      m.pic.NonSpecificEoi();
    }
  }
}

// ---- software interrupts -----------------------------------------------------------

void Machine::Impl::Dispatch(uint8_t number, platform::Regs& regs) {
  regs.flags = static_cast<uint16_t>(x86::kFlagReserved | (self.interruptsEnabled_ ? x86::kFlagInterrupt : 0));
  const uint32_t vector = self.Vector(number);
  if (callFilter && callFilter(number, regs)) {
    // Refused: the filter's registers are the answer.
  } else if (vector == kInterruptEntryAddress) {
    const bool wasEnabled = self.interruptsEnabled_;
    self.interruptsEnabled_ = false;
    EnterProgram();
    self.interruptsEnabled_ = wasEnabled;
  } else if (const Routine* const found = routines.Find(vector)) {
    const Routine routine = *found;
    routine(regs);
  } else if (const InterruptHook& hook = hooks[number]) {
    hook(regs);
  }
}

void Machine::SoftwareInterrupt(uint8_t number, platform::Regs& regs) {
  Impl& m = *impl_;
  m.KeepPace();
  {
    Impl::Busy busy(m);
    if (m.clock.mode() == Clock::Mode::kRealTime) m.LookAtWatchesBetweenCalls();
    if (!m.trace.enabled()) {
      // Without a record to complete, a program's end passes straight through.
      m.Dispatch(number, regs);
    } else {
      const size_t index = m.trace.RecordCallEntry(number, regs);
      try {
        m.Dispatch(number, regs);
      } catch (const ProgramExit&) {
        m.trace.RecordCallEnd(index);
        throw;
      }
      m.trace.RecordCallReturn(index, regs);
    }
  }
  DeliverInterrupts();
}

}  // namespace host
