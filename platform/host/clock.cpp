#include "platform/host/clock.h"

#include <time.h>

#include <algorithm>

#include "platform/pc/pit.h"

namespace host {

namespace {
__extension__ typedef unsigned __int128 Wide;
constexpr uint64_t kTickNumerator = uint64_t{pit::kClocksPerTick} * kNsPerSecond;  // ns * PIT Hz per tick
}  // namespace

uint64_t BiosTicksAt(int64_t time_ns) {
  if (time_ns <= 0) return 0;
  return static_cast<uint64_t>(Wide{static_cast<uint64_t>(time_ns)} * pit::kInputHz / kTickNumerator);
}

int64_t BiosTickTimeNs(uint64_t tick) {
  const Wide scaled = Wide{tick} * kTickNumerator;
  return static_cast<int64_t>((scaled + pit::kInputHz - 1) / pit::kInputHz);
}

int64_t RealClock::Now() const {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

int RealClock::Wait(pollfd* fds, size_t count, int64_t delay_ns) {
  const timespec timeout{static_cast<time_t>(delay_ns / kNsPerSecond), static_cast<long>(delay_ns % kNsPerSecond)};
  return ppoll(fds, count, &timeout, nullptr);
}

RealClock& RealClock::System() {
  static RealClock system;
  return system;
}

void Clock::SetMode(Mode mode) {
  mode_ = mode;
  realOrigin_ns_ = real_->Now();
  virtualOrigin_ns_ = now_ns_;
}

void Clock::CatchUp() {
  if (mode_ != Mode::kRealTime) return;
  now_ns_ = std::max(now_ns_, RealNow());
}

int64_t Clock::RealNow() const { return virtualOrigin_ns_ + (real_->Now() - realOrigin_ns_); }

int64_t Clock::RealDelayUntil(int64_t time_ns) const {
  const int64_t left = time_ns - RealNow();
  return std::max<int64_t>(0, left);
}

}  // namespace host
