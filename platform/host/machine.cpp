#include "platform/host/machine.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/dos_services.h"
#include "platform/host/machine_impl.h"
#include "serial/uart_registers.h"

namespace host {

namespace {
Machine* current = nullptr;
constexpr uint8_t kIret = 0xCF;
constexpr uint16_t kFlagsReserved = 0x0002;  // bit 1 of FLAGS always reads 1
constexpr uint16_t kInterruptFlag = 0x0200;
constexpr uint16_t kComPortBases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr uint8_t kPicPorts = 2;
constexpr uint16_t kPitPort = 0x40;
constexpr uint8_t kPitPorts = 4;
constexpr uint8_t kUartPorts = 8;
}  // namespace

// ---- construction ---------------------------------------------------------------

Machine::Impl::Impl(Machine& machine) : Impl(machine, std::vector<uint8_t>(kMemoryBytes, 0)) {}

Machine::Impl::Impl(Machine& machine, std::vector<uint8_t> zeroedMemory)
    : self(machine),
      memory(std::move(zeroedMemory)),
      arena(memory.data(), kFirstMcb, kArenaEnd),
      screen(memory.data() + uint32_t{TextScreen::kVideoSegment} * 16) {
  trace.SetClock(&clock);
  // Every vector leads to an IRET in the BIOS until someone takes it.
  for (uint32_t n = 0; n < 256; ++n) {
    const uint16_t offset = static_cast<uint16_t>(kBiosStubOffset + n);
    At(kBiosSegment, offset) = kIret;
    PutWord(0, static_cast<uint16_t>(n * 4), offset);
    PutWord(0, static_cast<uint16_t>(n * 4 + 2), kBiosSegment);
  }
  At(kBdaSegment, kBdaVideoMode) = screen.mode();
  PutWord(kBdaSegment, kBdaColumns, TextScreen::kColumns);

  // INT 22h leads back into DOS, INT 23h to its Ctrl-Break handler (which
  // ends the program) and INT 24h to the command interpreter's "Abort, Retry,
  // Fail?", answered Abort as a sysop at the console would.
  const auto setVector = [this](uint8_t number, uint32_t address) {
    PutWord(0, static_cast<uint16_t>(number * 4), static_cast<uint16_t>(address));
    PutWord(0, static_cast<uint16_t>(number * 4 + 2), static_cast<uint16_t>(address >> 16));
  };
  setVector(kTerminateInterrupt, kDosTerminateAddress);
  setVector(platform::dos::kBreakInterrupt, kDosBreakAddress);
  setVector(platform::dos::kCriticalErrorInterrupt, kDosCriticalErrorAddress);
  routines[kDosBreakAddress] = [](platform::Regs& r) {
    r.flags = static_cast<uint16_t>(r.flags | platform::Regs::kCarryFlag);
    return Return::kRetf;
  };
  routines[kDosCriticalErrorAddress] = [](platform::Regs& r) {
    r.set_al(platform::dos::kCriticalAbort);
    return Return::kIret;
  };

  // The program's own block comes first, as if it had been loaded and shrunk.
  psp = static_cast<uint16_t>(kFirstMcb + 1);
  arena.Allocate(kProgramParagraphs, psp);
  PutWord(psp, 0x0000, 0x20CD);     // INT 20h
  PutWord(psp, 0x0002, kArenaEnd);  // first segment beyond the program's memory
  // The loader keeps INT 22h, 23h and 24h in the PSP, to put them back at the end.
  const auto keepVector = [this](uint16_t offset, uint32_t address) {
    PutWord(psp, offset, static_cast<uint16_t>(address));
    PutWord(psp, static_cast<uint16_t>(offset + 2), static_cast<uint16_t>(address >> 16));
  };
  keepVector(kPspTerminateVector, kDosTerminateAddress);
  keepVector(kPspBreakVector, kDosBreakAddress);
  keepVector(kPspCriticalErrorVector, kDosCriticalErrorAddress);

  hooks[0x10] = [this](platform::Regs& r) { Video(r); };
  hooks[0x1A] = [this](platform::Regs& r) { TimeOfDay(r); };
  hooks[0x21] = [this](platform::Regs& r) { Dos(r); };
  hooks[0x2F] = [this](platform::Regs& r) { Multiplex(r); };
}

Machine::Impl::~Impl() { CloseAllFiles(); }

Machine::Machine() : impl_(std::make_unique<Impl>(*this)) {}

void Machine::PowerCycle() {
  std::vector<uint8_t> memory = std::move(impl_->memory);
  impl_.reset();
  std::fill(memory.begin(), memory.end(), uint8_t{0});
  impl_ = std::make_unique<Impl>(*this, std::move(memory));
}

Machine::~Machine() {
  if (current == this) current = nullptr;
}

Machine& Machine::Current() {
  if (current == nullptr) throw std::logic_error("no host::Machine is current");
  return *current;
}

void Machine::MakeCurrent() { current = this; }

// ---- memory -------------------------------------------------------------------------

uint8_t* Machine::Linear(uint32_t address) {
  if (address >= Impl::kMemoryBytes) throw std::out_of_range("linear address beyond 1 MiB");
  return impl_->memory.data() + address;
}

uint8_t Machine::ReadByte(uint16_t segment, uint16_t offset) { return impl_->At(segment, offset); }

void Machine::WriteByte(uint16_t segment, uint16_t offset, uint8_t value) {
  impl_->At(segment, offset) = value;
}

uint16_t Machine::ReadWord(uint16_t segment, uint16_t offset) {
  return static_cast<uint16_t>(ReadByte(segment, offset) |
                               (ReadByte(segment, static_cast<uint16_t>(offset + 1)) << 8));
}

void Machine::WriteWord(uint16_t segment, uint16_t offset, uint16_t value) {
  WriteByte(segment, offset, static_cast<uint8_t>(value));
  WriteByte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

MemoryArena& Machine::arena() { return impl_->arena; }

uint16_t Machine::ProgramSegment() const { return impl_->psp; }

// ---- vectors ------------------------------------------------------------------------

uint32_t Machine::Vector(uint8_t number) {
  const uint16_t at = static_cast<uint16_t>(number * 4);
  return (uint32_t{ReadWord(0, static_cast<uint16_t>(at + 2))} << 16) | ReadWord(0, at);
}

void Machine::SetVector(uint8_t number, uint32_t address) {
  const uint16_t at = static_cast<uint16_t>(number * 4);
  WriteWord(0, at, static_cast<uint16_t>(address));
  WriteWord(0, static_cast<uint16_t>(at + 2), static_cast<uint16_t>(address >> 16));
}

void Machine::SetInterruptEntry(void (*handler)()) { impl_->programHandler = handler; }

uint32_t Machine::StandInEntries(uint8_t vector) const { return impl_->standInEntries[vector]; }

uint32_t Machine::ProgramEntries() const { return impl_->programEntries; }

void Machine::SetCallFilter(CallFilter filter) { impl_->callFilter = std::move(filter); }

void Machine::SetRoutine(uint32_t address, Routine routine) {
  if (routine) {
    impl_->routines[address] = std::move(routine);
  } else {
    impl_->routines.erase(address);
  }
}

void Machine::SetTimeLimit(int64_t time_ns) { impl_->timeLimit_ns = time_ns; }

void Machine::At(int64_t time_ns, std::function<void()> event) {
  impl_->events.emplace(time_ns, std::move(event));
}

void Machine::SetInterruptHook(uint8_t number, InterruptHook hook) {
  if (hook) {
    impl_->hooks[number] = std::move(hook);
  } else {
    impl_->hooks.erase(number);
  }
}

// ---- the I/O bus ----------------------------------------------------------------------

uint8_t Machine::Impl::BusRead(uint16_t port) {
  if (port >= pic::kCommandPort && port < pic::kCommandPort + kPicPorts) {
    return pic.Read(static_cast<uint8_t>(port - pic::kCommandPort));
  }
  if (port >= kPitPort && port < kPitPort + kPitPorts) return pit.Read(static_cast<uint8_t>(port - kPitPort));
  for (UartSlot& slot : uarts) {
    if (port >= slot.base && port < slot.base + kUartPorts) {
      return slot.uart->Read(static_cast<uint8_t>(port - slot.base));
    }
  }
  return 0xFF;  // nothing drives the data lines
}

void Machine::Impl::BusWrite(uint16_t port, uint8_t value) {
  if (port >= pic::kCommandPort && port < pic::kCommandPort + kPicPorts) {
    pic.Write(static_cast<uint8_t>(port - pic::kCommandPort), value);
    return;
  }
  if (port >= kPitPort && port < kPitPort + kPitPorts) {
    pit.Write(static_cast<uint8_t>(port - kPitPort), value);
    return;
  }
  for (UartSlot& slot : uarts) {
    if (port >= slot.base && port < slot.base + kUartPorts) {
      slot.uart->Write(static_cast<uint8_t>(port - slot.base), value);
      return;
    }
  }
}

void Machine::Impl::UpdateIrqLine(uint8_t irq) {
  bool level = false;
  for (const UartSlot& slot : uarts) {
    if (slot.irq == irq && slot.uart->InterruptLine()) level = true;
  }
  pic.SetIrqLine(irq, level);
  // A line raised from outside the program (a byte arriving while the test
  // looks on) is taken at once, as the CPU would between two instructions.
  if (depth == 0) self.DeliverInterrupts();
}

uint8_t Machine::In(uint16_t port) {
  uint8_t value = 0;
  {
    Impl::Busy busy(*impl_);
    value = impl_->BusRead(port);
    TraceEvent e;
    e.kind = TraceEvent::Kind::kIn;
    e.port = port;
    e.value = value;
    impl_->trace.Record(e);
  }
  DeliverInterrupts();
  return value;
}

void Machine::Out(uint16_t port, uint8_t value) {
  {
    Impl::Busy busy(*impl_);
    TraceEvent e;
    e.kind = TraceEvent::Kind::kOut;
    e.port = port;
    e.value = value;
    impl_->trace.Record(e);
    impl_->BusWrite(port, value);
  }
  DeliverInterrupts();
}

void Machine::OutWord(uint16_t port, uint16_t value) {
  {
    Impl::Busy busy(*impl_);
    TraceEvent e;
    e.kind = TraceEvent::Kind::kOutWord;
    e.port = port;
    e.value = value;
    impl_->trace.Record(e);
    // An 8-bit device sees a word cycle as two byte cycles, low byte first.
    impl_->BusWrite(port, static_cast<uint8_t>(value));
    impl_->BusWrite(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
  }
  DeliverInterrupts();
}

Pic8259& Machine::pic() { return impl_->pic; }
Pit8254& Machine::pit() { return impl_->pit; }

Uart8250& Machine::AddUart(uint16_t base, uint8_t irq, Uart8250::Chip chip) {
  Impl::UartSlot slot;
  slot.base = base;
  slot.irq = irq;
  slot.uart = std::make_unique<Uart8250>(impl_->clock, chip);
  slot.uart->SetInterruptLineChanged([this, irq](bool) { impl_->UpdateIrqLine(irq); });
  impl_->uarts.push_back(std::move(slot));
  // The BIOS lists the ports it found at 0040:0000.
  for (uint16_t i = 0; i < 4; ++i) {
    if (kComPortBases[i] == base)
      WriteWord(Impl::kBdaSegment, static_cast<uint16_t>(Impl::kBdaComPorts + i * 2), base);
  }
  return *impl_->uarts.back().uart;
}

Uart8250* Machine::UartAt(uint16_t base) {
  for (Impl::UartSlot& slot : impl_->uarts) {
    if (slot.base == base) return slot.uart.get();
  }
  return nullptr;
}

// ---- the processor ----------------------------------------------------------------------

void Machine::DisableInterrupts() { impl_->interruptsEnabled = false; }

void Machine::EnableInterrupts() {
  impl_->interruptsEnabled = true;
  DeliverInterrupts();
}

bool Machine::InterruptsEnabled() const { return impl_->interruptsEnabled; }

void Machine::Impl::EnterProgram() {
  ++programEntries;
  if (programHandler == nullptr)
    throw std::logic_error("a vector leads to the program's entry, but none is set");
  programHandler();
}

void Machine::SetOperationTime(int64_t duration_ns) { impl_->operationTime_ns = duration_ns; }

void Machine::SetInterruptPointHook(std::function<void()> hook) {
  impl_->interruptPointHook = std::move(hook);
}

void Machine::DeliverInterrupts() {
  Impl& m = *impl_;
  if (m.interruptPointHook && m.depth == 0) {
    Impl::Busy busy(m);
    m.interruptPointHook();
  }
  if (m.operationTime_ns > 0 && m.depth == 0 && m.clock.mode() == Clock::Mode::kVirtual) {
    Impl::Busy busy(m);
    m.clock.AdvanceTo(m.clock.now_ns() + m.operationTime_ns);
    m.AdvanceDevices();
  }
  while (m.interruptsEnabled) {
    const int irq = m.pic.Acknowledge();
    if (irq < 0) return;
    const uint8_t vector = static_cast<uint8_t>(m.pic.vector_base() + irq);
    const bool toProgram = Vector(vector) == kInterruptEntryAddress;
    TraceEvent e;
    e.kind = TraceEvent::Kind::kIrq;
    e.number = static_cast<uint8_t>(irq);
    e.toProgram = toProgram;
    m.trace.Record(e);

    // The CPU clears IF on entry; IRET brings back the flags it pushed.
    struct Iret {
      Impl& m;
      ~Iret() { m.interruptsEnabled = true; }
    } iret{m};
    m.interruptsEnabled = false;
    if (toProgram) {
      m.EnterProgram();
    } else {
      // The previous owner's handler: acknowledges and returns.
      ++m.standInEntries[vector];
      m.pic.NonSpecificEoi();
    }
  }
}

int64_t Machine::Impl::NextEventNs() const {
  int64_t next = BiosTickTimeNs(BiosTicksAt(clock.now_ns()) + 1);
  for (const UartSlot& slot : uarts) next = std::min(next, slot.uart->NextEventNs());
  if (!events.empty()) next = std::min(next, std::max(events.begin()->first, clock.now_ns()));
  return next;
}

void Machine::Impl::AdvanceDevices() {
  for (UartSlot& slot : uarts) slot.uart->AdvanceTo(clock.now_ns());
  UpdateBiosTicks();
  // Events after the devices: one due with a byte's end comes after that byte.
  while (!events.empty() && events.begin()->first <= clock.now_ns()) {
    const std::function<void()> event = std::move(events.begin()->second);
    events.erase(events.begin());
    event();
  }
}

void Machine::Impl::UpdateBiosTicks() {
  const uint64_t ticks = BiosTicksAt(clock.now_ns());
  if (ticks == lastTicks) return;
  const uint64_t passed = ticks - lastTicks;
  lastTicks = ticks;
  uint64_t count =
      (uint32_t{self.ReadWord(kBdaSegment, kBdaTicks + 2)} << 16) | self.ReadWord(kBdaSegment, kBdaTicks);
  count += passed;
  if (count >= kTicksPerDay) {
    count %= kTicksPerDay;
    self.WriteByte(kBdaSegment, kBdaMidnight, 1);
  }
  self.WriteWord(kBdaSegment, kBdaTicks, static_cast<uint16_t>(count));
  self.WriteWord(kBdaSegment, kBdaTicks + 2, static_cast<uint16_t>(count >> 16));
}

void Machine::Impl::IdleStep(int64_t limit_ns) {
  {
    Busy busy(*this);
    const int64_t next = std::min(NextEventNs(), limit_ns);
    if (next > timeLimit_ns) {
      clock.AdvanceTo(timeLimit_ns);
      AdvanceDevices();
      throw TimeLimitReached{clock.now_ns()};
    }
    if (clock.mode() == Clock::Mode::kRealTime) {
      const int64_t delay = clock.RealDelayUntil(next);
      std::vector<pollfd> fds;
      for (const Watch& w : watches) fds.push_back(pollfd{w.fd, POLLIN, 0});
      const timespec timeout{static_cast<time_t>(delay / kNsPerSecond),
                             static_cast<long>(delay % kNsPerSecond)};
      const int ready = ppoll(fds.data(), fds.size(), &timeout, nullptr);
      clock.CatchUp();
      AdvanceDevices();
      if (ready > 0) {
        for (size_t i = 0; i < fds.size(); ++i) {
          if (fds[i].revents != 0 && watches[i].ready) watches[i].ready();
        }
      }
    } else {
      clock.AdvanceTo(next);
      AdvanceDevices();
    }
  }
  self.DeliverInterrupts();
}

void Machine::Idle() { impl_->IdleStep(Uart8250::kNever); }

void Machine::PassTimeHeld(int64_t duration_ns) {
  Impl& m = *impl_;
  Impl::Busy busy(m);
  const int64_t end = m.clock.now_ns() + duration_ns;
  if (end > m.timeLimit_ns) {
    m.clock.AdvanceTo(m.timeLimit_ns);
    m.AdvanceDevices();
    throw TimeLimitReached{m.clock.now_ns()};
  }
  m.clock.AdvanceTo(end);
  m.AdvanceDevices();
}

void Machine::IdleFor(int64_t duration_ns) {
  const int64_t end = impl_->clock.now_ns() + duration_ns;
  while (impl_->clock.now_ns() < end) impl_->IdleStep(end);
}

bool Machine::IdleUntil(const std::function<bool()>& done, int64_t limit_ns) {
  const int64_t end = impl_->clock.now_ns() + limit_ns;
  while (!done()) {
    if (impl_->clock.now_ns() >= end) return false;
    impl_->IdleStep(end);
  }
  return true;
}

void Machine::SoftwareInterrupt(uint8_t number, platform::Regs& regs) {
  Impl& m = *impl_;
  {
    Impl::Busy busy(m);
    TraceEvent e;
    e.kind = TraceEvent::Kind::kInterrupt;
    e.number = number;
    e.in = regs;
    const size_t index = m.trace.Record(e);
    regs.flags = static_cast<uint16_t>(kFlagsReserved | (m.interruptsEnabled ? kInterruptFlag : 0));
    try {
      const uint32_t vector = Vector(number);
      if (m.callFilter && m.callFilter(number, regs)) {
        // Refused: the filter's registers are the answer.
      } else if (vector == kInterruptEntryAddress) {
        const bool wasEnabled = m.interruptsEnabled;
        m.interruptsEnabled = false;
        m.EnterProgram();
        m.interruptsEnabled = wasEnabled;
      } else if (auto routine = m.routines.find(vector); routine != m.routines.end()) {
        routine->second(regs);
      } else if (auto hook = m.hooks.find(number); hook != m.hooks.end()) {
        hook->second(regs);
      }
    } catch (const ProgramExit&) {
      e.ended = true;
      m.trace.Replace(index, e);
      throw;
    }
    e.out = regs;
    m.trace.Replace(index, e);
  }
  DeliverInterrupts();
}

// ---- devices --------------------------------------------------------------------------------

TextScreen& Machine::screen() { return impl_->screen; }
Clock& Machine::clock() { return impl_->clock; }
Trace& Machine::trace() { return impl_->trace; }

uint32_t Machine::BiosTicks() {
  return (uint32_t{ReadWord(Impl::kBdaSegment, Impl::kBdaTicks + 2)} << 16) |
         ReadWord(Impl::kBdaSegment, Impl::kBdaTicks);
}

void Machine::SetBiosTicks(uint32_t ticks) {
  WriteWord(Impl::kBdaSegment, Impl::kBdaTicks, static_cast<uint16_t>(ticks));
  WriteWord(Impl::kBdaSegment, Impl::kBdaTicks + 2, static_cast<uint16_t>(ticks >> 16));
}

void Machine::WatchInput(int fd, std::function<void()> ready) {
  impl_->watches.push_back(Impl::Watch{fd, std::move(ready)});
}

// ---- programs and faults ------------------------------------------------------------------------

void Machine::SetStartProgram(std::function<void(const std::string&)> start) {
  impl_->startProgram = std::move(start);
}

void Machine::StartProgram(const std::string& name) {
  // DOS's EXEC (INT 21h 4Bh) looks for a Ctrl-C first under BREAK ON.
  platform::Regs exec;
  exec.set_ah(platform::dos::kExec);
  impl_->CheckBreak(exec);
  TraceEvent e;
  e.kind = TraceEvent::Kind::kExec;
  e.name = name;
  impl_->trace.Record(e);
  impl_->startedPrograms.push_back(name);
  if (impl_->startProgram) impl_->startProgram(name);
}

const std::vector<std::string>& Machine::StartedPrograms() const { return impl_->startedPrograms; }

void Machine::RefuseAllocation(uint32_t nth) {
  if (nth > 0) impl_->refusedRequests.insert(impl_->allocationRequests + nth);
}

void Machine::RefuseAllAllocations(bool refuse) { impl_->refuseAllAllocations = refuse; }

}  // namespace host
