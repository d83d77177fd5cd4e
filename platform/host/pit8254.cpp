/*
 * Works out counter 0's count and output from the machine's clock at the moment of each call, so
 * there is no counter to step as time passes. Phase turns the time into clocks since the last tick
 * edge, and Count, Out and Status are built on it. Write accepts control commands only: a mode
 * change, or a latch that freezes bytes, which Read hands out before it returns to the live count.
 */
#include "platform/host/pit8254.h"

#include "platform/host/clock.h"
#include "platform/pc/pit.h"

namespace host {

namespace {
__extension__ typedef unsigned __int128 Wide;
constexpr uint8_t kCounter0Offset = 0;
constexpr uint8_t kControlOffset = pit::kControl - pit::kCounter0;
constexpr uint8_t kNoCounter = 0xFF;  // counters 1 and 2, which the machine does not model
constexpr uint32_t kHalfTick = pit::kClocksPerTick / 2;
}  // namespace

Pit8254::Pit8254(const Clock& clock) : clock_(clock) {}

uint32_t Pit8254::Phase() const {
  const int64_t now = clock_.now_ns();
  if (now <= 0) return 0;
  // The product needs 128 bits: nanoseconds times 1,193,182 pass 64 bits after about 4.3 hours.
  const uint64_t clocks =
      static_cast<uint64_t>(Wide{static_cast<uint64_t>(now)} * pit::kInputHz / kNsPerSecond);
  return static_cast<uint32_t>(clocks % pit::kClocksPerTick);
}

uint16_t Pit8254::Count() const {
  const uint32_t phase = Phase();
  // Mode 3 counts down by 2 in each half; the others by 1 once a tick.
  if ((mode_ & pit::kModeSquareWave) == pit::kModeSquareWave) {
    const uint32_t half = phase < kHalfTick ? phase : phase - kHalfTick;
    // Phase 0 gives 65,536, which the cast turns into 0, the way a 16-bit counter shows a full
    // reload. Phase 32,769 is one clock into the second half and gives 65,534.
    return static_cast<uint16_t>(pit::kClocksPerTick - 2 * half);
  }
  return static_cast<uint16_t>(pit::kClocksPerTick - phase);
}

bool Pit8254::Out() const {
  if ((mode_ & pit::kModeSquareWave) == pit::kModeSquareWave) return Phase() < kHalfTick;
  return Count() != 1;  // mode 2: low for the one clock before the reload
}

uint8_t Pit8254::Status() const {
  return static_cast<uint8_t>((Out() ? pit::kStatusOut : 0) | pit::kAccessLowThenHigh |
                              ((mode_ & pit::kModeMask) << pit::kModeShift));
}

uint8_t Pit8254::Read(uint8_t offset) {
  if (offset != kCounter0Offset) return kNoCounter;
  if (latchedNext_ < latchedBytes_) {
    const uint8_t value = latched_[latchedNext_++];
    if (latchedNext_ == latchedBytes_) latchedBytes_ = latchedNext_ = 0;
    return value;
  }
  const uint16_t count = Count();
  // Flipped before use: from false it becomes true and picks the low byte, then the next read
  // picks the high byte.
  readHighNext_ = !readHighNext_;
  return static_cast<uint8_t>(readHighNext_ ? count : count >> 8);
}

void Pit8254::Write(uint8_t offset, uint8_t value) {
  if (offset != kControlOffset) return;
  const uint8_t select = value & pit::kSelectMask;
  if (select == pit::kSelectReadBack) {
    if ((value & pit::kReadBackCounter0) == 0 || latchedBytes_ != 0) return;
    const uint16_t count = Count();
    // These two bits leave an item out when set. With both clear, three bytes are queued: status,
    // count low, count high.
    if ((value & pit::kReadBackNoStatus) == 0) latched_[latchedBytes_++] = Status();
    if ((value & pit::kReadBackNoCount) == 0) {
      latched_[latchedBytes_++] = static_cast<uint8_t>(count);
      latched_[latchedBytes_++] = static_cast<uint8_t>(count >> 8);
    }
    latchedNext_ = 0;
    return;
  }
  if (select != pit::kSelectCounter0) return;
  if ((value & pit::kAccessMask) == pit::kAccessLatch) {
    if (latchedBytes_ != 0) return;  // a latched count is held until read
    const uint16_t count = Count();
    latched_[0] = static_cast<uint8_t>(count);
    latched_[1] = static_cast<uint8_t>(count >> 8);
    latchedBytes_ = 2;
    latchedNext_ = 0;
    return;
  }
  mode_ = static_cast<uint8_t>((value >> pit::kModeShift) & pit::kModeMask);
  // Byte pairing starts again, so the next unlatched read gives the low byte.
  readHighNext_ = false;
}

}  // namespace host
