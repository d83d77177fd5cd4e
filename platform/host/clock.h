// The machine's time. Virtual by default: it moves only when the program
// waits (Idle), straight to the next event. In real-time mode a wait sleeps
// until the event is due and the time then catches up with the real clock
// (the monotonic clock, or a test's).
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>

namespace host {

inline constexpr int64_t kNsPerSecond = 1000000000;

// What real-time mode follows: the monotonic clock, and the sleep on it
// that also watches descriptors (ppoll). A test may put in its own, which
// then decides what time it is and how late each sleep ends.
class RealClock {
 public:
  virtual ~RealClock() = default;
  // Nanoseconds on the monotonic clock.
  virtual int64_t Now() const;
  // Sleeps for up to delay_ns (none for 0), or until one of the descriptors
  // is ready: ppoll's answer, with each one's revents.
  virtual int Wait(pollfd* fds, size_t count, int64_t delay_ns);
  // CLOCK_MONOTONIC and ppoll.
  static RealClock& System();
};

// BIOS ticks (one per 65,536 cycles of the timer's 1,193,182 Hz) that have passed at time t (from 0), and the first time at which
// tick n has passed.
uint64_t BiosTicksAt(int64_t time_ns);
int64_t BiosTickTimeNs(uint64_t tick);

class Clock {
 public:
  enum class Mode : uint8_t { kVirtual, kRealTime };

  int64_t now_ns() const { return now_ns_; }
  Mode mode() const { return mode_; }
  // Real-time mode anchors the present virtual time to the real clock.
  void SetMode(Mode mode);
  // The real clock that real-time mode follows (RealClock::System() unless
  // set); set before SetMode, and kept for as long as the clock is used.
  void SetRealClock(RealClock& real) { real_ = &real; }
  RealClock& real() const { return *real_; }

  // The time becomes t (never earlier than now). In real-time mode the
  // machine moves it only to times that have come (Machine::Idle).
  void AdvanceTo(int64_t time_ns) { now_ns_ = now_ns_ > time_ns ? now_ns_ : time_ns; }
  // Real-time: the time catches up with the monotonic clock. Virtual: nothing.
  void CatchUp();
  // Real-time: the time that has come by the real clock (the time may lag
  // behind it while the machine catches up).
  int64_t RealNow() const;
  // Real-time: nanoseconds of real time until t is due (0 when past).
  int64_t RealDelayUntil(int64_t time_ns) const;

 private:
  int64_t now_ns_ = 0;
  Mode mode_ = Mode::kVirtual;
  RealClock* real_ = &RealClock::System();
  int64_t realOrigin_ns_ = 0;  // the real clock's time at which virtual time was virtualOrigin
  int64_t virtualOrigin_ns_ = 0;
};

}  // namespace host
