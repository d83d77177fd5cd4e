#include "platform/host/machine.h"

#include <poll.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/host/machine_impl.h"
#include "platform/pc/bios.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/dos.h"
#include "platform/pc/pic.h"
#include "platform/pc/pit.h"
#include "platform/pc/uart.h"
#include "platform/pc/video.h"
#include "platform/pc/x86.h"

namespace host {

namespace {
constexpr uint8_t kPicPorts = 2;  // 20h and 21h
constexpr uint8_t kOpenBus = 0xFF;  // what a read finds where nothing drives the data lines
}  // namespace

// ---- construction ---------------------------------------------------------------

ZeroedMemory::ZeroedMemory(size_t bytes) : size_(bytes) {
  void* const mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  bytes_ = static_cast<uint8_t*>(mapped);
}

ZeroedMemory::ZeroedMemory(ZeroedMemory&& other) noexcept : bytes_(other.bytes_), size_(other.size_) {
  other.bytes_ = nullptr;
  other.size_ = 0;
}

ZeroedMemory::~ZeroedMemory() {
  if (bytes_ != nullptr) ::munmap(bytes_, size_);
}

void ZeroedMemory::Clear() {
  // Only the pages the host has given are cleared, in place, so that a
  // machine run again finds them without a fault; the rest read as zeros.
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((size_ + page - 1) / page);
  if (::mincore(bytes_, size_, resident.data()) != 0) {
    std::memset(bytes_, 0, size_);
    return;
  }
  for (size_t i = 0; i < resident.size(); ++i) {
    if (resident[i] & 1) std::memset(bytes_ + i * page, 0, std::min(page, size_ - i * page));
  }
}

Machine::Impl::Impl(Machine& machine) : Impl(machine, ZeroedMemory(kMemoryBytes)) {}

Machine::Impl::Impl(Machine& machine, ZeroedMemory zeroedMemory)
    : self(machine),
      memory(std::move(zeroedMemory)),
      arena(memory.data(), kFirstMcb, kArenaEnd),
      screen(memory.data() + uint32_t{TextScreen::kVideoSegment} * 16) {
  trace.SetClock(&clock);
  // Every vector leads to an IRET in the BIOS until someone takes it.
  for (uint32_t n = 0; n < 256; ++n) {
    const uint16_t offset = static_cast<uint16_t>(kBiosStubOffset + n);
    At(kBiosSegment, offset) = x86::kOpcodeIret;
    PutWord(0, static_cast<uint16_t>(n * 4), offset);
    PutWord(0, static_cast<uint16_t>(n * 4 + 2), kBiosSegment);
  }
  At(bios::kDataSegment, bios::kVideoModeOffset) = screen.mode();
  PutWord(bios::kDataSegment, bios::kScreenColumnsOffset, video::kColumns);

  // INT 22h leads back into DOS, INT 23h to its Ctrl-Break handler (which
  // ends the program) and INT 24h to the command interpreter's "Abort, Retry,
  // Fail?", answered Abort as a sysop at the console would.
  const auto setVector = [this](uint8_t number, uint32_t address) {
    PutWord(0, static_cast<uint16_t>(number * 4), static_cast<uint16_t>(address));
    PutWord(0, static_cast<uint16_t>(number * 4 + 2), static_cast<uint16_t>(address >> 16));
  };
  setVector(dos::kTerminateInterrupt, kDosTerminateAddress);
  setVector(dos::kBreakInterrupt, kDosBreakAddress);
  setVector(dos::kCriticalErrorInterrupt, kDosCriticalErrorAddress);
  routines.Set(kDosBreakAddress, [](platform::Regs& r) {
    r.flags = static_cast<uint16_t>(r.flags | platform::Regs::kCarryFlag);
    return Return::kRetf;
  });
  routines.Set(kDosCriticalErrorAddress, [](platform::Regs& r) {
    r.set_al(dos::kCriticalAbort);
    return Return::kIret;
  });

  // The program's own block comes first, as if it had been loaded and shrunk.
  psp = static_cast<uint16_t>(kFirstMcb + 1);
  arena.Allocate(kProgramParagraphs, psp);
  At(psp, dos::kPspExitCall) = x86::kOpcodeInt;
  At(psp, dos::kPspExitCall + 1) = dos::kProgramEndInterrupt;
  PutWord(psp, dos::kPspMemoryTop, kArenaEnd);
  // The loader keeps INT 22h, 23h and 24h in the PSP, to put them back at the end.
  const auto keepVector = [this](uint16_t offset, uint32_t address) {
    PutWord(psp, offset, static_cast<uint16_t>(address));
    PutWord(psp, static_cast<uint16_t>(offset + 2), static_cast<uint16_t>(address >> 16));
  };
  keepVector(dos::kPspTerminateVector, kDosTerminateAddress);
  keepVector(dos::kPspBreakVector, kDosBreakAddress);
  keepVector(dos::kPspCriticalErrorVector, kDosCriticalErrorAddress);

  hooks[video::kInterrupt] = [this](platform::Regs& r) { Video(r); };
  hooks[bios::kTimeOfDayInterrupt] = [this](platform::Regs& r) { TimeOfDay(r); };
  hooks[dos::kInterrupt] = [this](platform::Regs& r) { Dos(r); };
  hooks[dos::kMultiplexInterrupt] = [this](platform::Regs& r) { Multiplex(r); };
}

Machine::Impl::~Impl() { CloseAllFiles(); }

Machine::Machine() : impl_(std::make_unique<Impl>(*this)) {
  memory_ = impl_->memory.data();
  pic_ = &impl_->pic;
}

void Machine::PowerCycle() {
  ZeroedMemory memory = std::move(impl_->memory);
  impl_.reset();
  memory.Clear();
  impl_ = std::make_unique<Impl>(*this, std::move(memory));
  memory_ = impl_->memory.data();
  pic_ = &impl_->pic;
  interruptsEnabled_ = true;
  interruptPointHooked_ = false;
  operationTime_ns_ = 0;
}

Machine::~Machine() {
  if (current_ == this) current_ = nullptr;
}

void Machine::NoCurrentMachine() { throw std::logic_error("no host::Machine is current"); }

// ---- memory -------------------------------------------------------------------------

uint8_t* Machine::Linear(uint32_t address) {
  if (address >= kMemoryBytes) throw std::out_of_range("linear address beyond 1 MiB");
  return memory_ + address;
}

MemoryArena& Machine::arena() { return impl_->arena; }

uint16_t Machine::ProgramSegment() const { return impl_->psp; }

// ---- vectors ------------------------------------------------------------------------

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
    impl_->routines.Set(address, std::move(routine));
  } else {
    impl_->routines.Erase(address);
  }
}

void Machine::SetTimeLimit(int64_t time_ns) { impl_->timeLimit_ns = time_ns; }

void Machine::At(int64_t time_ns, std::function<void()> event) {
  impl_->events.emplace(time_ns, std::move(event));
}

void Machine::SetInterruptHook(uint8_t number, InterruptHook hook) { impl_->hooks[number] = std::move(hook); }

// ---- the I/O bus ----------------------------------------------------------------------

uint8_t Machine::Impl::BusRead(uint16_t port) {
  if (port >= pic::kCommandPort && port < pic::kCommandPort + kPicPorts) {
    return pic.Read(static_cast<uint8_t>(port - pic::kCommandPort));
  }
  if (port >= pit::kCounter0 && port < pit::kCounter0 + pit::kPortCount) return pit.Read(static_cast<uint8_t>(port - pit::kCounter0));
  for (UartSlot& slot : uarts) {
    if (port >= slot.base && port < slot.base + uart::kRegisterCount) {
      return slot.uart->Read(static_cast<uint8_t>(port - slot.base));
    }
  }
  for (const CardSlot& card : cards) {
    if (port >= card.first && port - card.first < card.count) return card.read(port);
  }
  return kOpenBus;
}

void Machine::Impl::BusWrite(uint16_t port, uint8_t value) {
  if (port >= pic::kCommandPort && port < pic::kCommandPort + kPicPorts) {
    pic.Write(static_cast<uint8_t>(port - pic::kCommandPort), value);
    return;
  }
  if (port >= pit::kCounter0 && port < pit::kCounter0 + pit::kPortCount) {
    pit.Write(static_cast<uint8_t>(port - pit::kCounter0), value);
    return;
  }
  for (UartSlot& slot : uarts) {
    if (port >= slot.base && port < slot.base + uart::kRegisterCount) {
      slot.uart->Write(static_cast<uint8_t>(port - slot.base), value);
      return;
    }
  }
  for (const CardSlot& card : cards) {
    if (port >= card.first && port - card.first < card.count) {
      if (card.write) card.write(port, value);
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
  impl_->KeepPace();
  uint8_t value = 0;
  {
    Impl::Busy busy(*impl_);
    value = impl_->BusRead(port);
    if (impl_->trace.enabled()) impl_->trace.RecordPortAccess(TraceEvent::Kind::kIn, port, value);
  }
  DeliverInterrupts();
  return value;
}

void Machine::Out(uint16_t port, uint8_t value) {
  impl_->KeepPace();
  {
    Impl::Busy busy(*impl_);
    if (impl_->trace.enabled()) impl_->trace.RecordPortAccess(TraceEvent::Kind::kOut, port, value);
    impl_->BusWrite(port, value);
  }
  DeliverInterrupts();
}

void Machine::OutWord(uint16_t port, uint16_t value) {
  impl_->KeepPace();
  {
    Impl::Busy busy(*impl_);
    if (impl_->trace.enabled()) impl_->trace.RecordPortAccess(TraceEvent::Kind::kOutWord, port, value);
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
  for (uint16_t i = 0; i < com::kPortCount; ++i) {
    if (com::kPorts[i].base == base)
      WriteWord(bios::kDataSegment, static_cast<uint16_t>(bios::kComPortsOffset + i * 2), base);
  }
  return *impl_->uarts.back().uart;
}

void Machine::AddCard(uint16_t first, uint16_t count, PortRead read, PortWrite write) {
  impl_->cards.push_back(Impl::CardSlot{first, count, std::move(read), std::move(write)});
}

Uart8250* Machine::UartAt(uint16_t base) {
  for (Impl::UartSlot& slot : impl_->uarts) {
    if (slot.base == base) return slot.uart.get();
  }
  return nullptr;
}

// ---- the processor ----------------------------------------------------------------------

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

int64_t Machine::Impl::NextEventNs() const { return std::min(TimedEventNs(), LineEventNs()); }

int64_t Machine::Impl::TimedEventNs() const {
  // The next tick is due where the last one counted left it, unless the
  // clock has moved past it since (a wait that has not yet updated the count).
  int64_t next = nextTick_ns;
  if (clock.now_ns() >= next) next = BiosTickTimeNs(BiosTicksAt(clock.now_ns()) + 1);
  if (!events.empty()) next = std::min(next, std::max(events.begin()->first, clock.now_ns()));
  return next;
}

int64_t Machine::Impl::LineEventNs() const {
  int64_t next = Uart8250::kNever;
  for (const UartSlot& slot : uarts) next = std::min(next, slot.uart->NextEventNs());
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
  if (clock.now_ns() < nextTick_ns) return;
  const uint64_t ticks = BiosTicksAt(clock.now_ns());
  const uint64_t passed = ticks - lastTicks;
  lastTicks = ticks;
  nextTick_ns = BiosTickTimeNs(ticks + 1);
  uint64_t count =
      (uint32_t{self.ReadWord(bios::kDataSegment, bios::kTickCountOffset + 2)} << 16) | self.ReadWord(bios::kDataSegment, bios::kTickCountOffset);
  count += passed;
  if (count >= bios::kTicksPerDay) {
    count %= bios::kTicksPerDay;
    self.WriteByte(bios::kDataSegment, bios::kMidnightFlagOffset, 1);
  }
  self.WriteWord(bios::kDataSegment, bios::kTickCountOffset, static_cast<uint16_t>(count));
  self.WriteWord(bios::kDataSegment, bios::kTickCountOffset + 2, static_cast<uint16_t>(count >> 16));
}

void Machine::Impl::IdleStep(int64_t limit_ns) {
  {
    Busy busy(*this);
    if (clock.mode() == Clock::Mode::kRealTime) TakeHeldTime();
    const int64_t timed = std::min(TimedEventNs(), limit_ns);
    const int64_t line = LineEventNs();
    const int64_t next = std::min(timed, line);
    if (next > timeLimit_ns) {
      clock.AdvanceTo(timeLimit_ns);
      AdvanceDevices();
      throw TimeLimitReached{clock.now_ns()};
    }
    if (clock.mode() == Clock::Mode::kRealTime) {
      WaitInRealTime(next, timed, line);
    } else {
      clock.AdvanceTo(next);
      AdvanceDevices();
    }
  }
  self.DeliverInterrupts();
}

int Machine::Impl::PollWatches(int64_t delay_ns) {
  if (delay_ns > 0) ++sleeps;
  pollFds.clear();
  for (const Watch& w : watches) pollFds.push_back(pollfd{w.fd, POLLIN, 0});
  const timespec timeout{static_cast<time_t>(delay_ns / kNsPerSecond),
                         static_cast<long>(delay_ns % kNsPerSecond)};
  const int ready = ppoll(pollFds.data(), pollFds.size(), &timeout, nullptr);
  lastLook_ns = clock.RealNow();
  return ready;
}

void Machine::Impl::ServeWatches() {
  for (size_t i = 0; i < pollFds.size(); ++i) {
    if (pollFds[i].revents != 0 && watches[i].ready) watches[i].ready();
  }
}

void Machine::Impl::WaitInRealTime(int64_t next_ns, int64_t timed_ns, int64_t line_ns) {
  const int64_t realNow = clock.RealNow();
  int ready = 0;
  if (line_ns == Uart8250::kNever && mostAhead_ns > 0 && next_ns - realNow <= mostAhead_ns) {
    // Nothing but time passes until then (no UART has anything under way),
    // and nothing the program does meanwhile can be seen outside until it
    // next touches a port or calls DOS or the BIOS, which wait for the real
    // clock first (KeepPace). So the tick is taken now, without a sleep:
    // a pause of many ticks costs one wake-up, not one a tick. Input that
    // is already there is still taken at once: looked for again whenever a
    // millisecond of real time has gone since the last look (the sleep that
    // ends such a run of ticks watches for it too).
    if (realNow - lastLook_ns >= kLookAgain_ns) ready = PollWatches(0);
    clock.AdvanceTo(next_ns);
    ahead = true;
  } else {
    if (next_ns > realNow) {
      // Nothing is due yet: what the devices produced while the machine
      // caught up goes out now, in one piece, and then the machine sleeps.
      SendWhatLeft();
      // Ticks, timed events and the wait's own end are kept on time; a
      // UART's events may wait out the slack, so that one wake-up takes
      // several of them. Only time ahead, but further than the machine may
      // run: the real clock catches up first (then it runs ahead again).
      const int64_t slack = LineSlackNs();
      const int64_t lineWake = line_ns >= Uart8250::kNever - slack ? Uart8250::kNever : line_ns + slack;
      const int64_t wake = line_ns == Uart8250::kNever && mostAhead_ns > 0
                               ? std::max(clock.now_ns(), next_ns - mostAhead_ns)
                               : std::min(timed_ns, lineWake);
      ready = PollWatches(clock.RealDelayUntil(wake));
    }
    // Behind the real clock (after a sleep that ended later than the event,
    // or one that was put off), the event is taken at once and the program
    // runs on to its next wait: that is how the machine catches up with
    // several events after one wake-up.
    clock.AdvanceTo(std::min(next_ns, clock.RealNow()));
  }
  AdvanceDevices();
  // The lines have gone quiet: what they sent goes out without waiting for
  // the next sleep, which may be far off (or never come).
  if (LineEventNs() == Uart8250::kNever) SendWhatLeft();
  if (ready > 0) ServeWatches();
}

void Machine::Impl::SendWhatLeft() {
  for (const std::function<void()>& send : whenCaughtUp) send();
}

void Machine::Impl::WaitForRealClock() {
  // The machine's time ran ahead while only time passed; before anything
  // that can be seen outside, the real clock catches up with it. What the
  // watches raise meanwhile is taken after the step, as in an idle wait.
  Busy busy(*this);
  for (;;) {
    const int64_t left = clock.now_ns() - clock.RealNow();
    if (left <= 0) break;
    if (PollWatches(left) > 0) ServeWatches();
  }
  ahead = false;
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

// ---- devices --------------------------------------------------------------------------------

TextScreen& Machine::screen() { return impl_->screen; }
Clock& Machine::clock() { return impl_->clock; }
Trace& Machine::trace() { return impl_->trace; }

uint32_t Machine::BiosTicks() {
  return (uint32_t{ReadWord(bios::kDataSegment, bios::kTickCountOffset + 2)} << 16) |
         ReadWord(bios::kDataSegment, bios::kTickCountOffset);
}

void Machine::SetBiosTicks(uint32_t ticks) {
  WriteWord(bios::kDataSegment, bios::kTickCountOffset, static_cast<uint16_t>(ticks));
  WriteWord(bios::kDataSegment, bios::kTickCountOffset + 2, static_cast<uint16_t>(ticks >> 16));
}

void Machine::WatchInput(int fd, std::function<void()> ready) {
  impl_->watches.push_back(Impl::Watch{fd, std::move(ready)});
}

void Machine::WhenCaughtUp(std::function<void()> send) { impl_->whenCaughtUp.push_back(std::move(send)); }

void Machine::SetLineSlack(int64_t slack_ns) { impl_->slack_ns = std::max<int64_t>(0, slack_ns); }

void Machine::SetMostAhead(int64_t ahead_ns) { impl_->mostAhead_ns = std::max<int64_t>(0, ahead_ns); }

void Machine::KeepPace() { impl_->KeepPace(); }

uint64_t Machine::RealTimeSleeps() const { return impl_->sleeps; }

// ---- programs and faults ------------------------------------------------------------------------

void Machine::SetStartProgram(std::function<void(const std::string&)> start) {
  impl_->startProgram = std::move(start);
}

void Machine::StartProgram(const std::string& name) {
  impl_->KeepPace();
  // DOS's EXEC (INT 21h 4Bh) looks for a Ctrl-C first under BREAK ON.
  platform::Regs exec;
  exec.set_ah(dos::kExec);
  impl_->CheckBreak(exec);
  impl_->trace.RecordExec(name);
  impl_->startedPrograms.push_back(name);
  if (impl_->startProgram) impl_->startProgram(name);
}

const std::vector<std::string>& Machine::StartedPrograms() const { return impl_->startedPrograms; }

void Machine::RefuseAllocation(uint32_t nth) {
  if (nth > 0) impl_->refusedRequests.insert(impl_->allocationRequests + nth);
}

void Machine::RefuseAllAllocations(bool refuse) { impl_->refuseAllAllocations = refuse; }

}  // namespace host
