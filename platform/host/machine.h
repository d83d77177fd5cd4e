// The emulated PC beneath the host build: memory with a DOS arena, the vector
// table, the I/O bus with the 8259 and the UARTs, the text screen, the clock,
// and the BIOS, DOS and INT 67h answers. One Machine is current at a time;
// the CPU primitives of platform/cpu.h act on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/memory_arena.h"
#include "platform/host/pic8259.h"
#include "platform/host/pit8254.h"
#include "platform/host/text_screen.h"
#include "platform/host/trace.h"
#include "platform/host/uart8250.h"
#include "platform/pc/dos.h"
#include "platform/pc/x86.h"
#include "platform/regs.h"

namespace host {

// Thrown when the program ends: by INT 21h 4Ch, or by DOS itself after a
// Ctrl-C or a critical error answered Abort. Before it is thrown DOS has put
// INT 22h, 23h and 24h back from the PSP, and nothing else.
struct ProgramExit {
  enum class How : uint8_t { kExit, kBreak, kCriticalError };
  int status = 0;
  How how = How::kExit;
};

// Thrown by a wait once virtual time has passed the limit the test set
// (Machine::SetTimeLimit): the program would have waited for ever.
struct TimeLimitReached {
  int64_t time_ns = 0;
};

class Machine {
 public:
  Machine();
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine that the primitives act on; set by MakeCurrent, cleared when
  // that machine is destroyed.
  static Machine& Current() {
    if (current_ == nullptr) NoCurrentMachine();
    return *current_;
  }
  void MakeCurrent() { current_ = this; }
  // The machine as it was built, as after switching it off and on: memory,
  // devices, hooks and settings all gone. Keeps its memory mapping, so a run
  // after a run costs no fresh 1 MiB. Whatever was installed on it (an EMS
  // driver) must go before and be installed again after.
  void PowerCycle();

  // ---- memory (1 MiB) -------------------------------------------------------
  // Zero until written; a page of the host's is taken only when first touched.
  static constexpr uint32_t kMemoryBytes = x86::kAddressSpaceBytes;
  static constexpr uint32_t kAddressMask = kMemoryBytes - 1;  // the 8086 wraps at 1 MiB
  uint8_t* Linear(uint32_t address);                          // address below 100000h
  uint8_t ReadByte(uint16_t segment, uint16_t offset) const { return memory_[LinearOf(segment, offset)]; }
  void WriteByte(uint16_t segment, uint16_t offset, uint8_t value) {
    memory_[LinearOf(segment, offset)] = value;
  }
  uint16_t ReadWord(uint16_t segment, uint16_t offset) const {
    return static_cast<uint16_t>(ReadByte(segment, offset) |
                                 (ReadByte(segment, static_cast<uint16_t>(offset + 1)) << 8));
  }
  void WriteWord(uint16_t segment, uint16_t offset, uint16_t value) {
    WriteByte(segment, offset, static_cast<uint8_t>(value));
    WriteByte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
  }
  MemoryArena& arena();
  // The arena from kFirstMcb to A000h; the program's own block (its PSP and
  // 64 KiB, like a .COM that has shrunk itself) is the first block in it.
  static constexpr uint16_t kFirstMcb = 0x0700;
  static constexpr uint16_t kArenaEnd = 0xA000;
  static constexpr uint16_t kProgramParagraphs = 0x1000;
  static constexpr uint16_t kTransferOffset = 0xF000;  // TransferBuffer in the program's block
  uint16_t ProgramSegment() const;                     // the PSP

  // ---- interrupt vectors -----------------------------------------------------
  // segment:offset as segment << 16 | offset
  uint32_t Vector(uint8_t number) const {
    const uint16_t at = static_cast<uint16_t>(number * 4);
    return (uint32_t{ReadWord(0, static_cast<uint16_t>(at + 2))} << 16) | ReadWord(0, at);
  }
  void SetVector(uint8_t number, uint32_t address);
  // The far address that leads into the program's interrupt entry, and the
  // handler that entry calls, given by whoever wires the machine.
  static constexpr uint32_t kInterruptEntryAddress = 0xF1000000u;  // F100:0000
  void SetInterruptEntry(void (*handler)());
  // How often the hardware interrupt vector n led somewhere other than the
  // program's entry (the previous owner's stand-in, which sends the EOI).
  uint32_t StandInEntries(uint8_t vector) const;
  uint32_t ProgramEntries() const;

  // ---- the I/O bus ------------------------------------------------------------
  uint8_t In(uint16_t port);  // FFh where nothing answers
  void Out(uint16_t port, uint8_t value);
  void OutWord(uint16_t port, uint16_t value);
  Pic8259& pic();
  Pit8254& pit();  // counter 0 at 40h, control at 43h
  // A UART at base with its IRQ line on the 8259, a chip of uart::kChips (an
  // 8250/16450 unless given); returns it.
  Uart8250& AddUart(uint16_t base, uint8_t irq, const uart::Chip& chip = uart::k16450);
  Uart8250* UartAt(uint16_t base);  // nullptr when none
  // Another card on the bus, at count ports from first: its reads give what
  // read returns for the port, its writes go to write (which may be empty).
  using PortRead = std::function<uint8_t(uint16_t port)>;
  using PortWrite = std::function<void(uint16_t port, uint8_t value)>;
  void AddCard(uint16_t first, uint16_t count, PortRead read, PortWrite write = nullptr);

  // ---- the processor ----------------------------------------------------------
  void DisableInterrupts() { interruptsEnabled_ = false; }
  void EnableInterrupts() {
    interruptsEnabled_ = true;
    DeliverInterrupts();
  }
  bool InterruptsEnabled() const { return interruptsEnabled_; }
  // Delivers pending interrupts if the flag allows; every primitive calls it.
  // Most calls find nothing to do: that is decided here, without a call.
  void DeliverInterrupts() {
    if (interruptPointHooked_ || operationTime_ns_ > 0 || (interruptsEnabled_ && pic_->RequestPending()))
      DeliverPending();
  }
  // Virtual time that each primitive takes (0 by default: only waits move the
  // clock). With a cost, a byte can arrive between any two operations of the
  // program and is taken at the first point that the interrupt flag allows.
  void SetOperationTime(int64_t duration_ns);
  // Called at every point where the CPU may take an interrupt (after each
  // primitive and each idle step), before what is pending is delivered; what
  // it does to the devices is taken at that very point. Lets a test or a
  // fuzzer place an event between any two operations of the program.
  void SetInterruptPointHook(std::function<void()> hook);
  // Lets time pass to the next event (byte time, tick, arrival) and delivers.
  void Idle();
  // Lets that much virtual time pass with the CPU busy elsewhere (another
  // program's handler): the clock, the UARTs, the BIOS tick count and the
  // events due move on, and nothing is delivered; what is pending is taken
  // at the next interrupt point that allows it. For the interrupt-point hook.
  void PassTimeHeld(int64_t duration_ns);
  void SoftwareInterrupt(uint8_t number, platform::Regs& regs);
  // Idle until that much virtual time has passed, or until done() holds
  // (false when the limit came first).
  void IdleFor(int64_t duration_ns);
  bool IdleUntil(const std::function<bool()>& done, int64_t limit_ns);
  // What answers software interrupt n while its vector has not been taken by
  // the program (BIOS, DOS, an EMS driver). Built in: 10h, 1Ah, 21h, 2Fh;
  // with no hook the vector leads to an IRET.
  using InterruptHook = std::function<void(platform::Regs&)>;
  void SetInterruptHook(uint8_t number, InterruptHook hook);
  // Every vector starts at a BIOS stub, an IRET at F000:FE00h + n, except
  // INT 22h, 23h and 24h, which lead into DOS (below).
  static constexpr uint16_t kBiosSegment = 0xF000;
  static constexpr uint16_t kBiosStubOffset = 0xFE00;

  // Sees every software interrupt that the program makes, with its registers
  // in, before anything answers it. Returning true answers the call as the
  // filter left the registers, and nothing else runs (a refusal); false lets
  // it go on. One filter at a time; an empty one removes it.
  using CallFilter = std::function<bool(uint8_t number, platform::Regs& regs)>;
  void SetCallFilter(CallFilter filter);

  // Code at a far address that DOS calls through a vector (INT 23h, INT 24h)
  // or the program reaches by INT n, and how it returned.
  enum class Return : uint8_t {
    kIret,       // IRET (or RETF 2): the flags the routine left come back
    kRetf,       // RETF: DOS finds the flags the routine left, and looks at the carry
    kToProgram,  // dropped DOS's frame and went back to the program's INT 21h itself
  };
  using Routine = std::function<Return(platform::Regs& regs)>;
  void SetRoutine(uint32_t address, Routine routine);
  // Where the program's own INT 23h and INT 24h handlers lie on this machine.
  static constexpr uint32_t kBreakEntryAddress = 0xF1000010u;          // F100:0010
  static constexpr uint32_t kCriticalErrorEntryAddress = 0xF1000020u;  // F100:0020

  // A wait that would take time past this point throws TimeLimitReached
  // instead, the virtual clock then standing at the limit (default: no limit,
  // Uart8250::kNever): a program that would wait for ever ends a test.
  void SetTimeLimit(int64_t time_ns);
  // Runs event once virtual time has reached time_ns, as a device would
  // (a modem dropping carrier), between two steps of the program's waits.
  void At(int64_t time_ns, std::function<void()> event);

  // ---- devices ----------------------------------------------------------------
  TextScreen& screen();
  Clock& clock();
  Trace& trace();
  // The BIOS tick count at 0040:006Ch, which follows the clock.
  uint32_t BiosTicks();
  void SetBiosTicks(uint32_t ticks);
  // Real-time mode: Idle also wakes when fd is readable and then calls ready.
  void WatchInput(int fd, std::function<void()> ready);
  // Real-time mode: runs whenever Idle has taken every event that the real
  // clock has reached and is about to sleep, and whenever the UARTs have
  // gone quiet, so that what the devices produced meanwhile (the bytes of
  // several byte times, after one wake-up) leaves in one piece.
  void WhenCaughtUp(std::function<void()> send);
  // Real-time mode: how much later than due Idle may wake for a UART's
  // events (0 by default). Bytes that leave the UART meanwhile are taken in
  // one wake-up at their own virtual times, never before they are due.
  void SetLineSlack(int64_t slack_ns);
  // Real-time mode: while no UART has anything under way, Idle takes the
  // next tick at once instead of sleeping for it, running up to this far
  // ahead of the real clock (0 by default: never). Every port access,
  // software interrupt and program start first waits for the real clock to
  // catch up (KeepPace), so nothing the program does is seen early; a pause
  // of many ticks costs one sleep. Input is still taken as it comes, at the
  // machine's time.
  void SetMostAhead(int64_t ahead_ns);
  // Sleeps until the real clock has caught up with the machine's time (for
  // the end of the program, which can be seen outside too).
  void KeepPace();
  // How often the machine has slept on the real clock (each a wake-up of
  // the host process), for tests and measurements.
  uint64_t RealTimeSleeps() const;

  // ---- DOS ----------------------------------------------------------------------
  // The current directory of the emulated DOS: names and relative paths are
  // found from there. Its one drive, C:, is the host's own tree (C:\BBS is
  // /bbs, each name in any case); the disk is read only.
  void SetDirectory(const std::string& directory);
  const std::string& Directory() const;
  // What the program wrote to DOS handles 1 and 2 (also shown on the screen).
  const std::string& StandardOutput() const;
  const std::string& StandardError() const;
  // Called by StartProgram with the name the program passed.
  void SetStartProgram(std::function<void(const std::string&)> start);
  void StartProgram(const std::string& name);
  const std::vector<std::string>& StartedPrograms() const;

  // The program's PSP holds INT 22h, 23h and 24h as they were when it was
  // loaded (dos::kPspTerminateVector and on); DOS puts them back when it ends.
  // The version that INT 21h 30h reports (5.0 unless set). Below 3.1 a
  // critical error offers no Fail: AH carries no "allowed" bits, and an
  // answer of Fail ends the program as Abort does.
  void SetDosVersion(uint8_t major, uint8_t minor);
  // DOS handles that the program has open on files (not the console).
  size_t OpenFiles() const;
  // The host file behind a DOS handle that the program has open: the
  // emulated DOS's own descriptor, for the machine's owner to read from where
  // it likes (pread), never to move or close, and the host path it was opened
  // at; fd -1 when the handle is not open on a file.
  struct HostFile {
    int fd = -1;
    std::string path;
  };
  HostFile FileBehind(uint16_t handle) const;

  // What the program's PSP gives it, as DOS's loader writes it: the command
  // tail (at 80h: a count, the text, CR; at most 126 bytes, the rest cut; the
  // FCBs at 5Ch and 6Ch are left blank) and the environment, a block of the
  // arena that the program owns, with NAME=value strings and, when
  // `programPath` is given, the word 1 and the program's path after them;
  // the PSP's word at 2Ch leads to it. Until set, the tail is empty and there
  // is no environment (2Ch is 0). False when the arena has no room.
  void SetCommandTail(const std::string& tail);
  bool SetEnvironment(const std::vector<std::string>& strings, const std::string& programPath = "");

  // ---- the keyboard and Ctrl-C ------------------------------------------------------
  // DOS looks for a Ctrl-C waiting in the keyboard in every character I/O
  // call (01h-0Ch, reads and writes of the console), and under BREAK ON in
  // every other call too (INT 21h 33h sets it, as BREAK=ON does). It takes
  // the Ctrl-C, echoes ^C, and calls INT 23h; the handler that DOS starts
  // with, or one that returns by RETF with the carry set, ends the program.
  void PressCtrlC();
  size_t KeysWaiting() const;
  void SetBreak(bool on);
  bool BreakOn() const;

  // ---- faults on demand ---------------------------------------------------------
  // The next file operation of DOS (open, read, close) finds its device
  // failing with this driver error code (INT 24h's DI), and DOS raises a
  // critical error; a retry finds the device working.
  void FailNextDeviceOperation(uint8_t driverError);
  // The n-th allocation from now (1 = the next) is refused with DOS error 8.
  void RefuseAllocation(uint32_t nth);
  // Every allocation from now is refused.
  void RefuseAllAllocations(bool refuse);

 private:
  struct Impl;
  [[noreturn]] static void NoCurrentMachine();
  static uint32_t LinearOf(uint16_t segment, uint16_t offset) {
    return (uint32_t{segment} * 16 + offset) & kAddressMask;
  }
  void DeliverPending();

  static inline Machine* current_ = nullptr;
  std::unique_ptr<Impl> impl_;
  // What every primitive looks at, here rather than in Impl so that the
  // checks above need no call.
  uint8_t* memory_ = nullptr;
  Pic8259* pic_ = nullptr;
  bool interruptsEnabled_ = true;
  bool interruptPointHooked_ = false;
  int64_t operationTime_ns_ = 0;
};

}  // namespace host
