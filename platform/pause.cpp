// Pauses by the BIOS tick count, which the timer interrupt advances 18.2065
// times a second and sets back to 0 at midnight, and by how far the timer's
// counter 0 has run into the tick in which the pause starts.
#include <cstdint>

#include "platform/cpu.h"
#include "platform/out_of_line.h"
#include "platform/pc/bios.h"
#include "platform/pc/pic.h"
#include "platform/pc/pit.h"
#include "platform/runtime.h"

namespace platform {

namespace {

constexpr uint8_t kWordBits = 16;
constexpr uint32_t kHalfTick = pit::kClocksPerTick / 2;
constexpr uint8_t kTickShift = 16;  // timer clocks to ticks
static_assert(pit::kClocksPerTick == uint32_t{1} << kTickShift);
// Longest pause whose tick count fits in 32 bits (over six years).
constexpr int32_t kLongestPauseSeconds = 200000000;

// With interrupts disabled: the timer interrupt updates the two words.
GATE_OUT_OF_LINE uint32_t ReadTickWords() {
  const uint16_t low = FarReadWord(bios::kDataSegment, bios::kTickCountOffset);
  const uint16_t high = FarReadWord(bios::kDataSegment, bios::kTickCountOffset + 2);
  return static_cast<uint32_t>(high) << kWordBits | low;
}

// The start of a pause: a tick count, and the timer clocks from the edge that
// began that tick to the start.
struct StartPoint {
  uint32_t ticks;
  uint32_t clocks;
};

// Re-reads of a count of 0 (see ReadStartPoint).
constexpr uint8_t kZeroCountRereads = 3;

struct CounterReading {
  uint8_t status;
  uint16_t count;
};

// Counter 0's status and count, latched together by the read-back command.
CounterReading LatchCounter0() {
  OutByte(pit::kControl, pit::kSelectReadBack | pit::kReadBackCounter0);
  const uint8_t status = InByte(pit::kCounter0);
  const uint8_t low = InByte(pit::kCounter0);
  const uint8_t high = InByte(pit::kCounter0);
  return CounterReading{status, static_cast<uint16_t>(high << 8 | low)};
}

// The counter, the count and the 8259's request bit are read together, with
// interrupts disabled by the caller. The BIOS leaves counter 0 in mode 3, where it counts
// down by 2 from 65,536 twice a tick with OUT high in the first half (the
// rising edge is IRQ 0); some leave mode 2, counting down by 1 once. Any other
// state gives no phase: the start is then taken as the end of its tick, so
// the pause is never short.
StartPoint ReadStartPoint() {
  // The chip shows a count of 0 only at the reload, with OUT already changed;
  // DOSBox shows it for the last clock before, with OUT not yet changed, which
  // would put the start half a tick early. A moment later the count tells.
  CounterReading counter;
  for (uint8_t reread = 0;; ++reread) {
    counter = LatchCounter0();
    if (counter.count != 0 || reread == kZeroCountRereads) break;
  }
  const uint8_t status = counter.status;
  StartPoint start{ReadTickWords(), pit::kClocksPerTick - 1};
  OutByte(pic::kCommandPort, pic::kOcw3ReadIrr);
  const bool tickWaiting = (InByte(pic::kCommandPort) & pic::Bit(pic::kTimerIrq)) != 0;

  // What the counter has counted down since it was last loaded (0 reads as 65,536).
  const uint16_t down = static_cast<uint16_t>(0u - counter.count);
  uint8_t mode = static_cast<uint8_t>((status >> pit::kModeShift) & pit::kModeMask);
  if (mode >= pit::kModeRateGenerator + pit::kModeAlias) mode = static_cast<uint8_t>(mode - pit::kModeAlias);
  const bool counting = (status & (pit::kStatusNullCount | pit::kAccessMask)) == pit::kAccessLowThenHigh;
  bool known = false;
  if (counting && mode == pit::kModeSquareWave) {
    start.clocks = static_cast<uint32_t>(down / 2) + ((status & pit::kStatusOut) != 0 ? 0 : kHalfTick);
    known = true;
  } else if (counting && mode == pit::kModeRateGenerator) {
    start.clocks = down;
    known = true;
  }
  // An edge whose interrupt has not been taken yet is not in the count: the
  // phase belongs to the tick after it, unless the edge came after the latch.
  if (tickWaiting && (!known || start.clocks < kHalfTick)) start.clocks += pit::kClocksPerTick;
  return start;
}

}  // namespace

uint32_t BiosTickCount() {
  const InterruptsDisabled guard;
  return ReadTickWords();
}

namespace {
// The ticks from one count to a later one, across one midnight.
uint32_t TicksBetween(uint32_t earlier, uint32_t now) {
  // Past midnight the count starts again from 0.
  return now >= earlier ? now - earlier : now + (bios::kTicksPerDay - earlier);
}
}  // namespace

uint32_t TicksSince(uint32_t earlier) { return TicksBetween(earlier, BiosTickCount()); }

// Ends at the first tick edge at or after the start plus the time asked.
void PauseSeconds(int32_t seconds) {
  if (seconds <= 0) return;
  if (seconds > kLongestPauseSeconds) seconds = kLongestPauseSeconds;
  // The wait needs the timer's interrupt, which Idle enables; the flag is put
  // back as the caller had it at the end.
  const InterruptFlag caller = SaveAndDisableInterrupts();
  const StartPoint start = ReadStartPoint();
  // Seconds times the input clock over a tick, rounded up, in 32 bits: the
  // clock is 18 ticks and some clocks a second, and the seconds' high and low
  // halves times those clocks each fit.
  const uint32_t whole = static_cast<uint32_t>(seconds);
  constexpr uint32_t kTicksPerSecond = pit::kInputHz >> kTickShift;
  constexpr uint32_t kClocksLeftPerSecond = pit::kInputHz & (pit::kClocksPerTick - 1);
  static_assert(uint64_t{kLongestPauseSeconds} * pit::kInputHz >> kTickShift < uint64_t{1} << 32);
  const uint32_t edges = whole * kTicksPerSecond + (whole >> kTickShift) * kClocksLeftPerSecond +
                         (((whole & (pit::kClocksPerTick - 1)) * kClocksLeftPerSecond + start.clocks +
                           pit::kClocksPerTick - 1) >>
                          kTickShift);
  uint32_t elapsed = 0;
  uint32_t last = start.ticks;
  while (elapsed < edges) {
    Idle();
    const uint32_t now = BiosTickCount();
    elapsed += TicksBetween(last, now);
    last = now;
  }
  RestoreInterrupts(caller);
}

}  // namespace platform
