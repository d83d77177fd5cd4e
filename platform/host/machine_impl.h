// The inside of host::Machine, shared by the files that make it up
// (machine.cpp, processor.cpp, pacing.cpp, held_time.cpp, watches.cpp,
// emulated_bios.cpp, emulated_dos.cpp). Not for other users.
#pragma once

#include <poll.h>

#include <array>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/host/machine.h"
#include "platform/pc/bios.h"

namespace host {

// The PC's 1 MiB as an anonymous mapping: it reads as zeros, and the host
// gives a page only when the program first touches it (a run uses a few
// dozen of the 256), so a machine costs nothing to make or to drop.
class ZeroedMemory {
 public:
  explicit ZeroedMemory(size_t bytes);
  ZeroedMemory(ZeroedMemory&& other) noexcept;
  ~ZeroedMemory();
  ZeroedMemory(const ZeroedMemory&) = delete;
  ZeroedMemory& operator=(const ZeroedMemory&) = delete;
  ZeroedMemory& operator=(ZeroedMemory&&) = delete;
  uint8_t* data() const { return bytes_; }
  // Every byte zero again.
  void Clear();

 private:
  uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
};

// The few routines at far addresses (DOS's own two, the program's two),
// found by address on every software interrupt.
class RoutineTable {
 public:
  // nullptr when none is there. Copy it before calling it: a routine may
  // change the table while it runs.
  const Machine::Routine* Find(uint32_t address) const {
    for (const auto& [at, routine] : entries_) {
      if (at == address) return &routine;
    }
    return nullptr;
  }
  void Set(uint32_t address, Machine::Routine routine) {
    for (auto& [at, existing] : entries_) {
      if (at == address) {
        existing = std::move(routine);
        return;
      }
    }
    entries_.emplace_back(address, std::move(routine));
  }
  void Erase(uint32_t address) {
    std::erase_if(entries_, [address](const auto& entry) { return entry.first == address; });
  }

 private:
  std::vector<std::pair<uint32_t, Machine::Routine>> entries_;
};

struct Machine::Impl {
  // DOS's own code, below the arena: where INT 22h, 23h and 24h lead at start.
  static constexpr uint16_t kDosSegment = 0x0070;
  static constexpr uint32_t kDosTerminateAddress = uint32_t{kDosSegment} << 16 | 0x0100;
  static constexpr uint32_t kDosBreakAddress = uint32_t{kDosSegment} << 16 | 0x0110;
  static constexpr uint32_t kDosCriticalErrorAddress = uint32_t{kDosSegment} << 16 | 0x0120;

  explicit Impl(Machine& machine);
  // Built on a memory buffer already there (kMemoryBytes, all zero).
  Impl(Machine& machine, ZeroedMemory zeroedMemory);
  ~Impl();

  // Everything that the program does to the machine runs inside one of these;
  // a device that raises its line meanwhile is served when it returns.
  struct Busy {
    explicit Busy(Impl& impl) : impl_(impl) { ++impl_.depth; }
    ~Busy() { --impl_.depth; }
    Impl& impl_;
  };

  uint8_t& At(uint16_t segment, uint16_t offset) { return memory.data()[LinearOf(segment, offset)]; }
  void PutWord(uint16_t segment, uint16_t offset, uint16_t value) {
    At(segment, offset) = static_cast<uint8_t>(value);
    At(segment, static_cast<uint16_t>(offset + 1)) = static_cast<uint8_t>(value >> 8);
  }

  // The bus (machine.cpp).
  uint8_t BusRead(uint16_t port);
  void BusWrite(uint16_t port, uint8_t value);
  void UpdateIrqLine(uint8_t irq);

  // The processor (processor.cpp).
  void EnterProgram();
  // What answers software interrupt n: the filter, the program's entry, a routine or a hook.
  void Dispatch(uint8_t number, platform::Regs& regs);

  // The machine's time (pacing.cpp).
  int64_t TimedEventNs() const;  // the next tick or timed event
  int64_t LineEventNs() const;   // the next event of a UART
  void AdvanceDevices();
  void UpdateBiosTicks();
  void IdleStep(int64_t limit_ns);
  // Real time: takes the event at next when it has come, or at once when
  // only time passes until then (running ahead of the real clock, within
  // mostAhead_ns); otherwise sleeps first, until the timed event, the UART's
  // event and its slack, or a watched input.
  void WaitInRealTime(int64_t next_ns, int64_t timed_ns, int64_t line_ns);
  // The whenCaughtUp callbacks: what left the devices goes out.
  void SendWhatLeft();
  // Before a step that can be seen outside: sleeps until the real clock has
  // reached the machine's time, serving the watches meanwhile.
  void KeepPace() {
    if (ahead) WaitForRealClock();
  }
  void WaitForRealClock();
  // The slack the UARTs' events may wait out now: slack_ns while a UART with
  // something under way is quicker than it, otherwise none.
  int64_t LineSlackNs() const;
  // Real time: the time the program was held for (held_time.cpp).
  void TakeHeldTime();

  // The watched descriptors (watches.cpp). PollWatches polls them for up to
  // that long; ServeWatches calls the ready ones' callbacks.
  int PollWatches(int64_t delay_ns);
  void ServeWatches();
  // Real time, before a software interrupt: the watches looked at when a
  // millisecond has gone since the last look, so that a long run of calls
  // (a big drop file read) still takes a stop signal at once.
  void LookAtWatchesBetweenCalls();

  // The machine's own answers to software interrupts (emulated_bios.cpp, emulated_dos.cpp).
  void Video(platform::Regs& regs);
  void TimeOfDay(platform::Regs& regs);
  void Multiplex(platform::Regs& regs);
  void Dos(platform::Regs& regs);
  void DosAllocate(platform::Regs& regs);
  void DosOpen(platform::Regs& regs);
  void DosAttributes(platform::Regs& regs);
  void DosFindFirst(platform::Regs& regs);
  void DosFindNext(platform::Regs& regs);
  // The ASCIZ path at DS:DX (at most a path's bytes).
  std::string PathAt(const platform::Regs& regs) const;
  void DosRead(platform::Regs& regs);
  void DosWrite(platform::Regs& regs);
  void DosClose(platform::Regs& regs);
  // The one file the program may write (Machine::SetWritableFile).
  bool IsWritableFile(const std::string& hostPath) const;
  void DosOpenForWriting(platform::Regs& regs, const std::string& dosPath);
  void DosCreate(platform::Regs& regs, bool onlyNew);
  void DosMovePointer(platform::Regs& regs);
  void DosDate(platform::Regs& regs);
  void DosTime(platform::Regs& regs);
  std::tm LocalNow() const;
  void ConsoleOut(uint8_t byte, std::string& copy);
  void CloseAllFiles();

  // Ctrl-C, critical errors and the end of the program, as DOS does them.
  Return CallThroughVector(uint8_t number, platform::Regs& regs);
  void CheckBreak(platform::Regs& r);
  [[noreturn]] void Terminate(uint8_t status, ProgramExit::How how);
  // What a device failing under a DOS call comes to, after INT 24h.
  enum class DeviceOutcome : uint8_t { kWorks, kIgnored, kFailed };
  struct DeviceFault {
    uint8_t area = 0;              // AH bits 2-1 and 0: the disk area, and write
    bool characterDevice = false;  // AH bit 7: the error code alone tells
    uint8_t driverError = 0;       // DI
    bool persistent = false;       // a retry fails again
    bool ignoreAllowed = true;
  };
  DeviceOutcome DeviceFails(platform::Regs& r, DeviceFault fault);
  bool TakeInjectedFault(DeviceFault& fault);

  Machine& self;
  ZeroedMemory memory;
  MemoryArena arena;
  Pic8259 pic;
  Clock clock;
  Pit8254 pit{clock};
  Trace trace;
  TextScreen screen;

  struct UartSlot {
    uint16_t base = 0;
    uint8_t irq = 0;
    std::unique_ptr<Uart8250> uart;
  };
  std::vector<UartSlot> uarts;
  struct CardSlot {
    uint16_t first = 0;
    uint16_t count = 0;
    PortRead read;
    PortWrite write;
  };
  std::vector<CardSlot> cards;

  int depth = 0;
  std::function<void()> interruptPointHook;
  void (*programHandler)() = nullptr;
  uint32_t programEntries = 0;
  std::array<uint32_t, 256> standInEntries{};
  std::array<InterruptHook, 256> hooks;  // by interrupt number; empty: none
  uint16_t psp = 0;
  uint64_t lastTicks = 0;
  int64_t nextTick_ns = BiosTickTimeNs(1);  // when the count goes past lastTicks

  struct Watch {
    int fd = -1;
    std::function<void()> ready;
  };
  std::vector<Watch> watches;
  std::vector<pollfd> pollFds;  // the watches as the last sleep polled them
  std::vector<std::function<void()>> whenCaughtUp;
  int64_t slack_ns = 0;
  int64_t mostAhead_ns = 0;
  bool ahead = false;  // the time may be ahead of the real clock
  uint64_t sleeps = 0;
  int64_t lastLook_ns = std::numeric_limits<int64_t>::min() / 2;  // the real clock at the last poll
  // While the machine runs ahead through ticks, or the program makes call
  // after call, how often it looks for input.
  static constexpr int64_t kLookAgain_ns = 1'000'000;

  std::string directory;
  std::string standardOutput;
  std::string standardError;
  struct OpenFile {
    int fd = -1;
    std::string path;  // on the host
    bool writable = false;  // the one file the program may write, opened for writing
  };
  std::map<uint16_t, OpenFile> files;  // by DOS handle
  uint16_t TakeHandle(const OpenFile& file);  // 0: the table is full
  uint32_t dta = 0;                    // segment << 16 | offset; the PSP's 80h from the start
  // What the last 4Eh found, sorted by name, and the next for 4Fh.
  std::vector<std::string> searchFound;
  size_t searchNext = 0;
  std::string searchDirectory;
  std::string writableFile;  // the host path; empty: the disk is read only
  std::function<std::tm()> localTime;  // empty: the host's
  std::function<void(const std::string&)> startProgram;
  std::vector<std::string> startedPrograms;

  uint32_t allocationRequests = 0;
  std::set<uint32_t> refusedRequests;
  bool refuseAllAllocations = false;

  CallFilter callFilter;
  RoutineTable routines;
  std::deque<uint8_t> keyboard;
  bool breakOn = false;
  std::optional<uint8_t> injectedDeviceError;
  uint8_t dosMajor = 5;
  uint8_t dosMinor = 0;
  int64_t timeLimit_ns = Uart8250::kNever;
  std::multimap<int64_t, std::function<void()>> events;
};

}  // namespace host
