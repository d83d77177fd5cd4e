// PRIMS.COM: the CPU primitives of platform/dos/ and the compiler's helper
// functions, run on a real (emulated) 386, and the pause on its timer (the
// run's INT 23h and INT 24h handlers have HANDLERS.COM). Writes PRIMS.TXT,
// one line per check, "name=1" when it held, and the pause's measured range
// as "figure_" lines.
#include <cstdint>
#include <cstring>

#include "platform/cpu.h"
#include "platform/pc/bios.h"
#include "platform/pc/dos.h"
#include "platform/pc/pic.h"
#include "platform/pc/pit.h"
#include "platform/pc/x86.h"
#include "platform/runtime.h"
#include "tests/dos/dos_io.h"

namespace {

constexpr uint16_t kBlockParagraphs = 64;
constexpr uint16_t kBlockBytes = kBlockParagraphs * x86::kParagraphBytes;
constexpr uint8_t kGuard = 0xEE;

dostest::OutFile file;
uint8_t nearBytes[300];
uint8_t readBack[300];

void Check(const char* name, bool held) { file.Field(name, held ? 1 : 0, 1); }

bool Allocate(uint16_t& segment) {
  platform::Regs regs;
  regs.set_ah(dos::kAllocate);
  regs.bx = kBlockParagraphs;
  platform::Interrupt(dos::kInterrupt, regs);
  segment = regs.ax;
  return !regs.carry();
}

// Every byte of [offset, offset + count) equals pattern(i).
template <typename Pattern>
bool Matches(uint16_t segment, uint16_t offset, uint16_t count, Pattern pattern) {
  for (uint16_t i = 0; i < count; ++i) {
    if (platform::FarReadByte(segment, static_cast<uint16_t>(offset + i)) != pattern(i)) return false;
  }
  return true;
}

// The same, and the bytes just outside still hold the guard.
template <typename Pattern>
bool Holds(uint16_t segment, uint16_t offset, uint16_t count, Pattern pattern) {
  return platform::FarReadByte(segment, static_cast<uint16_t>(offset - 1)) == kGuard &&
         platform::FarReadByte(segment, static_cast<uint16_t>(offset + count)) == kGuard &&
         Matches(segment, offset, count, pattern);
}

void Numbered(uint16_t segment, uint16_t offset, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) nearBytes[i] = static_cast<uint8_t>(i * 7 + 1);
  platform::FarWriteBytes(segment, offset, nearBytes, count);
}

uint8_t NumberedByte(uint16_t i) { return static_cast<uint8_t>(i * 7 + 1); }

void FarMemory(uint16_t a, uint16_t b) {
  platform::FarFill(a, 0, kGuard, kBlockBytes);
  platform::FarFill(b, 0, kGuard, kBlockBytes);
  Check("fill", Holds(a, 1, kBlockBytes - 2, [](uint16_t) { return kGuard; }));

  Numbered(a, 101, 255);
  Check("write_bytes", Holds(a, 101, 255, NumberedByte));
  platform::FarReadBytes(a, 101, readBack, 255);
  Check("read_bytes", std::memcmp(readBack, nearBytes, 255) == 0);

  platform::FarWriteWord(a, 401, 0xBEEF);
  Check("word", platform::FarReadWord(a, 401) == 0xBEEF && platform::FarReadByte(a, 401) == 0xEF &&
                    platform::FarReadByte(a, 402) == 0xBE && platform::FarReadByte(a, 400) == kGuard &&
                    platform::FarReadByte(a, 403) == kGuard);
  platform::FarWriteByte(a, 401, kGuard);
  platform::FarWriteByte(a, 402, kGuard);

  // Odd count: words and a last byte, into another block.
  platform::FarCopy(b, 33, a, 101, 255);
  Check("copy_between_blocks", Holds(b, 33, 255, NumberedByte));
  platform::FarCopy(b, 600, a, 101, 0);
  Check("copy_nothing", platform::FarReadByte(b, 600) == kGuard);

  // Within one block, the destination below the source, overlapping.
  platform::FarFill(a, 0, kGuard, kBlockBytes);
  Numbered(a, 201, 100);
  platform::FarCopy(a, 200, a, 201, 100);
  Check("copy_down_overlapping",
        platform::FarReadByte(a, 199) == kGuard && Matches(a, 200, 100, NumberedByte));

  // FarMove both ways, overlapping by all but a few bytes; the source's
  // bytes outside the destination keep their values.
  platform::FarFill(a, 0, kGuard, kBlockBytes);
  Numbered(a, 300, 101);
  platform::FarMove(a, 303, 300, 101);
  Check("move_up", Matches(a, 303, 101, NumberedByte) && Matches(a, 300, 3, NumberedByte) &&
                       platform::FarReadByte(a, 404) == kGuard);
  platform::FarFill(a, 0, kGuard, kBlockBytes);
  Numbered(a, 303, 101);
  platform::FarMove(a, 300, 303, 101);
  Check("move_down", Matches(a, 300, 101, NumberedByte) && platform::FarReadByte(a, 299) == kGuard &&
                         platform::FarReadByte(a, 401) == NumberedByte(98));
  platform::FarMove(a, 300, 300, 101);
  platform::FarMove(a, 500, 300, 0);
  Check("move_nothing", Matches(a, 300, 101, NumberedByte) && platform::FarReadByte(a, 500) == kGuard);
}

void LibraryFunctions() {
  uint8_t bytes[40];
  for (uint8_t i = 0; i < 40; ++i) bytes[i] = i;
  std::memmove(bytes + 3, bytes, 30);
  bool up = bytes[0] == 0 && bytes[2] == 2;
  for (uint8_t i = 0; i < 30; ++i) up = up && bytes[3 + i] == i;
  Check("memmove_up", up && bytes[33] == 33);
  for (uint8_t i = 0; i < 40; ++i) bytes[i] = i;
  std::memmove(bytes, bytes + 3, 30);
  bool down = bytes[30] == 30;
  for (uint8_t i = 0; i < 30; ++i) down = down && bytes[i] == i + 3;
  Check("memmove_down", down);
  std::memset(bytes, 0x5C, 39);
  Check("memset", bytes[0] == 0x5C && bytes[38] == 0x5C && bytes[39] == 39);
  const uint8_t low[] = {1, 2, 3};
  const uint8_t high[] = {1, 2, 4};
  Check("memcmp", std::memcmp(low, high, 3) < 0 && std::memcmp(high, low, 3) > 0 &&
                      std::memcmp(low, low, 3) == 0 && std::memcmp(low, high, 2) == 0);

  volatile uint64_t dividend = 0x123456789ABCDEF0ull;
  volatile uint64_t divisor = 12345;
  volatile int64_t negative = -7000000000001ll;
  volatile int64_t seven = 7;
  Check("udivdi3", dividend / divisor == 0x123456789ABCDEF0ull / 12345);
  Check("umoddi3", dividend % divisor == 0x123456789ABCDEF0ull % 12345);
  Check("divdi3", negative / seven == -7000000000001ll / 7 && -negative / -seven == -7000000000001ll / 7);
  Check("moddi3", negative % seven == -7000000000001ll % 7);
}

void SoftwareInterrupts() {
  // INT 21h 35h answers in ES:BX; the vector table says the same.
  platform::Regs regs;
  constexpr uint16_t kVector = x86::VectorOffset(dos::kInterrupt);
  regs.ax = static_cast<uint16_t>((dos::kGetVector << 8) | dos::kInterrupt);
  platform::Interrupt(dos::kInterrupt, regs);
  Check("interrupt_es_bx",
        regs.bx == platform::FarReadWord(0, kVector) && regs.es == platform::FarReadWord(0, kVector + 2));
  regs = platform::Regs();
  regs.set_ah(dos::kAllocate);
  regs.bx = 0xFFFF;
  platform::Interrupt(dos::kInterrupt, regs);
  Check("interrupt_carry", regs.carry() && regs.ax == dos::kErrorInsufficientMemory);

  uint16_t segment = 0;
  uint16_t offset = 0;
  platform::TransferBuffer(segment, offset);
  Check("transfer_buffer", segment == dostest::DataSegment() && offset >= 0x100 &&
                               static_cast<uint32_t>(offset) + platform::kTransferBytes <= 0xFFF0);

  // Idle returns, and with interrupts enabled: the BIOS tick goes on.
  const auto ticks = [] { return platform::FarReadWord(bios::kDataSegment, bios::kTickCountOffset); };
  const uint16_t before = ticks();
  for (uint16_t i = 0; i < 200 && ticks() - before < 2; ++i) platform::Idle();
  Check("idle", static_cast<uint16_t>(ticks() - before) >= 2);
}

// The tick count and timer counter 0 read together, as the pause reads them:
// clocks since the edge that began the tick (mode 3: two half-ticks counted
// down by 2, OUT high in the first), one tick more for an edge whose
// interrupt has not been taken yet.
struct TimerReading {
  uint8_t status;
  uint32_t ticks;
  int32_t clocks;
};

TimerReading ReadTimer() {
  TimerReading r{};
  uint8_t low = 0;
  uint8_t high = 0;
  platform::DisableInterrupts();
  // A count of 0 read again: DOSBox shows it in the last clock before a reload.
  for (uint8_t read = 0; read < 4 && (read == 0 || (low | high) == 0); ++read) {
    platform::OutByte(pit::kControl, pit::kSelectReadBack | pit::kReadBackCounter0);
    r.status = platform::InByte(pit::kCounter0);
    low = platform::InByte(pit::kCounter0);
    high = platform::InByte(pit::kCounter0);
  }
  r.ticks =
      static_cast<uint32_t>(platform::FarReadWord(bios::kDataSegment, bios::kTickCountOffset + 2)) << 16 |
      platform::FarReadWord(bios::kDataSegment, bios::kTickCountOffset);
  platform::OutByte(pic::kCommandPort, pic::kOcw3ReadIrr);
  const bool waiting = (platform::InByte(pic::kCommandPort) & pic::Bit(pic::kTimerIrq)) != 0;
  platform::EnableInterrupts();
  const uint16_t down = static_cast<uint16_t>(0u - (static_cast<uint16_t>(high) << 8 | low));
  constexpr int32_t kHalfTick = pit::kClocksPerTick / 2;
  r.clocks = down / 2 + ((r.status & pit::kStatusOut) != 0 ? 0 : kHalfTick);
  if (waiting && r.clocks < kHalfTick) r.clocks += pit::kClocksPerTick;
  return r;
}

int32_t ClocksBetween(const TimerReading& start, const TimerReading& end) {
  const uint32_t ticks =
      end.ticks >= start.ticks ? end.ticks - start.ticks : end.ticks + bios::kTicksPerDay - start.ticks;
  return static_cast<int32_t>(ticks * pit::kClocksPerTick) + end.clocks - start.clocks;
}

void Timer() {
  // Mode 3 (or its alias 7), low byte then high byte, as the pause expects.
  const uint8_t programming = ReadTimer().status & pit::kStatusProgrammingMask;
  constexpr uint8_t kMode3 = pit::kAccessLowThenHigh | pit::kModeSquareWave << pit::kModeShift;
  constexpr uint8_t kMode7 = pit::kAccessLowThenHigh | (pit::kModeSquareWave + pit::kModeAlias) << pit::kModeShift;
  Check("timer_mode_3", programming == kMode3 || programming == kMode7);
  TimerReading previous = ReadTimer();
  bool forward = true;
  for (uint16_t i = 0; i < 30000; ++i) {
    const TimerReading now = ReadTimer();
    forward = forward && ClocksBetween(previous, now) >= 0;
    previous = now;
  }
  Check("timer_runs_forward", forward);

  // A polling wait returns at once, with interrupts enabled.
  const uint32_t before = platform::BiosTickCount();
  for (uint16_t i = 0; i < 1000; ++i) platform::PollWait();
  Check("poll_wait", platform::TicksSince(before) <= 1);

  // One-second pauses from five start phases, the last just before an edge:
  // never short, at most a tick long.
  int32_t least = 0x7FFFFFFF;
  int32_t most = 0;
  const int32_t phases[] = {0, 16384, 32768, 49152, 61440};
  for (int32_t phase : phases) {
    const uint32_t tick = ReadTimer().ticks;
    while (ReadTimer().ticks == tick) {
    }
    while (ReadTimer().clocks < phase) {
    }
    const TimerReading start = ReadTimer();
    platform::PauseSeconds(1);
    const int32_t took = ClocksBetween(start, ReadTimer());
    if (took < least) least = took;
    if (took > most) most = took;
  }
  Check("pause_never_short", least >= static_cast<int32_t>(pit::kInputHz));
  Check("pause_within_a_tick", most < static_cast<int32_t>(pit::kInputHz + pit::kClocksPerTick));
  file.Field("figure_pause_least_clocks", static_cast<uint32_t>(least), 8);
  file.Field("figure_pause_most_clocks", static_cast<uint32_t>(most), 8);
}

}  // namespace

extern "C" int ProgramMain() {
  if (!file.Create("PRIMS.TXT")) return 1;
  uint16_t a = 0;
  uint16_t b = 0;
  const bool allocated = Allocate(a) && Allocate(b);
  Check("allocate", allocated);
  if (allocated) FarMemory(a, b);
  LibraryFunctions();
  SoftwareInterrupts();
  Timer();
  file.Close();
  return 0;
}
