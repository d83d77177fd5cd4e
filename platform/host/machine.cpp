// The emulated PC and its bus: the machine as it is built (its memory, the
// vector table, DOS's vectors and the program's PSP), the I/O bus with the
// 8259, the timer, the UARTs and other cards, and the devices and programs
// as a test or the wiring reaches them. The processor is in processor.cpp,
// the machine's time in pacing.cpp and held_time.cpp, the watched
// descriptors in watches.cpp; BIOS and DOS answer in emulated_bios.cpp and
// emulated_dos.cpp.
#include "platform/host/machine.h"

#include <sys/mman.h>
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
  // No command tail and no environment until the machine's owner gives them;
  // the disk transfer area is the tail's place, as DOS starts a program.
  At(psp, dos::kPspCommandText) = '\r';
  dta = uint32_t{psp} << 16 | dos::kPspCommandTail;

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

Uart8250& Machine::AddUart(uint16_t base, uint8_t irq, const uart::Chip& chip) {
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

// ---- devices --------------------------------------------------------------------------------

TextScreen& Machine::screen() { return impl_->screen; }
Clock& Machine::clock() { return impl_->clock; }
Trace& Machine::trace() { return impl_->trace; }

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
