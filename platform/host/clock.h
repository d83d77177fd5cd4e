// The machine's time. Virtual by default: it moves only when the program
// waits (Idle), straight to the next event. In real-time mode a wait sleeps
// until the event is due and the time then catches up with the monotonic clock.
#pragma once

#include <cstdint>

namespace host {

inline constexpr int64_t kNsPerSecond = 1000000000;

// BIOS ticks (one per 65,536 cycles of the timer's 1,193,182 Hz) that have passed at time t (from 0), and the first time at which
// tick n has passed.
uint64_t BiosTicksAt(int64_t time_ns);
int64_t BiosTickTimeNs(uint64_t tick);

class Clock {
 public:
  enum class Mode : uint8_t { kVirtual, kRealTime };

  int64_t now_ns() const { return now_ns_; }
  Mode mode() const { return mode_; }
  // Real-time mode anchors the present virtual time to the monotonic clock.
  void SetMode(Mode mode);

  // The time becomes t (never earlier than now). In real-time mode the
  // machine moves it only to times that have come (Machine::Idle).
  void AdvanceTo(int64_t time_ns) { now_ns_ = now_ns_ > time_ns ? now_ns_ : time_ns; }
  // Real-time: the time catches up with the monotonic clock. Virtual: nothing.
  void CatchUp();
  // Real-time: the time that has come by the monotonic clock (the time may
  // lag behind it while the machine catches up).
  int64_t RealNow() const;
  // Real-time: nanoseconds of real time until t is due (0 when past).
  int64_t RealDelayUntil(int64_t time_ns) const;

 private:
  static int64_t Monotonic();
  int64_t now_ns_ = 0;
  Mode mode_ = Mode::kVirtual;
  int64_t realOrigin_ns_ = 0;  // monotonic time at which virtual time was virtualOrigin
  int64_t virtualOrigin_ns_ = 0;
};

}  // namespace host
