// Pauses by the BIOS tick count, which the timer interrupt advances 18.2065
// times a second and sets back to 0 at midnight.
#include <cstdint>

#include "platform/cpu.h"
#include "platform/runtime.h"

namespace platform {

namespace {

constexpr uint16_t kBiosDataSegment = 0x0040;
constexpr uint16_t kTickCountOffset = 0x006C;  // 32-bit, low word first
constexpr uint32_t kTicksPerDay = 0x001800B0;  // the count at which midnight comes
// 18.2065 ticks a second, as ten-thousandths.
constexpr uint32_t kTicksPerTenThousandSeconds = 182065;
constexpr uint32_t kTenThousand = 10000;
// Longest pause whose tick count fits in 32 bits (over six years).
constexpr int32_t kLongestPauseSeconds = 200000000;

uint32_t ReadTickCount() {
  // The timer interrupt updates the two words; read them as one.
  DisableInterrupts();
  const uint16_t low = FarReadWord(kBiosDataSegment, kTickCountOffset);
  const uint16_t high = FarReadWord(kBiosDataSegment, kTickCountOffset + 2);
  EnableInterrupts();
  return static_cast<uint32_t>(high) << 16 | low;
}

// Seconds to ticks, rounded to the nearest (1 s: 18, 3 s: 55), in 32 bits.
uint32_t TicksFor(uint32_t seconds) {
  const uint32_t whole = seconds / kTenThousand;
  const uint32_t rest = seconds % kTenThousand;
  return whole * kTicksPerTenThousandSeconds +
         (rest * kTicksPerTenThousandSeconds + kTenThousand / 2) / kTenThousand;
}

}  // namespace

void PauseSeconds(int32_t seconds) {
  if (seconds <= 0) return;
  if (seconds > kLongestPauseSeconds) seconds = kLongestPauseSeconds;
  const uint32_t wanted = TicksFor(static_cast<uint32_t>(seconds));
  uint32_t elapsed = 0;
  uint32_t last = ReadTickCount();
  while (elapsed < wanted) {
    Idle();
    const uint32_t now = ReadTickCount();
    if (now == last) continue;
    // Past midnight the count starts again from 0.
    elapsed += now > last ? now - last : now + (kTicksPerDay - last);
    last = now;
  }
}

}  // namespace platform
