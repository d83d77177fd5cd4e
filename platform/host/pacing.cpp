// The machine's time: each wait takes one step to the next event (a BIOS
// tick, a timed event, a UART's byte or line event, the wait's own end),
// moving the clock, the UARTs, the tick count and the events due. In virtual
// time the step is taken at once; in real time it is kept in step with the
// real clock: it sleeps until the event is due (a UART's may wait out the
// slack), runs ahead through ticks while only time passes, and has whatever
// the devices produced meanwhile sent in one piece (WhenCaughtUp). Time the
// machine was held is counted in held_time.cpp; the descriptors it watches
// while it sleeps are in watches.cpp.
#include <algorithm>

#include "platform/host/machine_impl.h"
#include "platform/pc/bios.h"

namespace host {

// ---- the next event and the devices moved to it ---------------------------------------

int64_t Machine::Impl::TimedEventNs() const {
  // The next tick is due where the last one counted left it, unless the
  // clock has moved past it since (a wait that has not yet updated the count).
  int64_t next = nextTick_ns;
  if (clock.now_ns() >= next) next = BiosTickTimeNs(BiosTicksAt(clock.now_ns()) + 1);
  if (!events.empty()) next = std::min(next, std::max(events.begin()->first, clock.now_ns()));
  return next;
}

int64_t Machine::Impl::LineEventNs() const {
  int64_t next = Uart8250::kNever;
  for (const UartSlot& slot : uarts) next = std::min(next, slot.uart->NextEventNs());
  return next;
}

void Machine::Impl::AdvanceDevices() {
  for (UartSlot& slot : uarts) slot.uart->AdvanceTo(clock.now_ns());
  UpdateBiosTicks();
  // Events after the devices: one due with a byte's end comes after that byte.
  while (!events.empty() && events.begin()->first <= clock.now_ns()) {
    const std::function<void()> event = std::move(events.begin()->second);
    events.erase(events.begin());
    event();
  }
}

void Machine::Impl::UpdateBiosTicks() {
  if (clock.now_ns() < nextTick_ns) return;
  const uint64_t ticks = BiosTicksAt(clock.now_ns());
  const uint64_t passed = ticks - lastTicks;
  lastTicks = ticks;
  nextTick_ns = BiosTickTimeNs(ticks + 1);
  uint64_t count = uint64_t{self.BiosTicks()} + passed;
  if (count >= bios::kTicksPerDay) {
    count %= bios::kTicksPerDay;
    self.WriteByte(bios::kDataSegment, bios::kMidnightFlagOffset, 1);
  }
  self.SetBiosTicks(static_cast<uint32_t>(count));
}

uint32_t Machine::BiosTicks() {
  return (uint32_t{ReadWord(bios::kDataSegment, bios::kTickCountOffset + 2)} << 16) |
         ReadWord(bios::kDataSegment, bios::kTickCountOffset);
}

void Machine::SetBiosTicks(uint32_t ticks) {
  WriteWord(bios::kDataSegment, bios::kTickCountOffset, static_cast<uint16_t>(ticks));
  WriteWord(bios::kDataSegment, bios::kTickCountOffset + 2, static_cast<uint16_t>(ticks >> 16));
}

// ---- a wait's steps ---------------------------------------------------------------------

void Machine::Impl::IdleStep(int64_t limit_ns) {
  {
    Busy busy(*this);
    if (clock.mode() == Clock::Mode::kRealTime) TakeHeldTime();
    const int64_t timed = std::min(TimedEventNs(), limit_ns);
    const int64_t line = LineEventNs();
    const int64_t next = std::min(timed, line);
    if (next > timeLimit_ns) {
      clock.AdvanceTo(timeLimit_ns);
      AdvanceDevices();
      throw TimeLimitReached{clock.now_ns()};
    }
    if (clock.mode() == Clock::Mode::kRealTime) {
      WaitInRealTime(next, timed, line);
    } else {
      clock.AdvanceTo(next);
      AdvanceDevices();
    }
  }
  self.DeliverInterrupts();
}

void Machine::Idle() { impl_->IdleStep(Uart8250::kNever); }

void Machine::PassTimeHeld(int64_t duration_ns) {
  Impl& m = *impl_;
  Impl::Busy busy(m);
  const int64_t end = m.clock.now_ns() + duration_ns;
  if (end > m.timeLimit_ns) {
    m.clock.AdvanceTo(m.timeLimit_ns);
    m.AdvanceDevices();
    throw TimeLimitReached{m.clock.now_ns()};
  }
  m.clock.AdvanceTo(end);
  m.AdvanceDevices();
}

void Machine::IdleFor(int64_t duration_ns) {
  const int64_t end = impl_->clock.now_ns() + duration_ns;
  while (impl_->clock.now_ns() < end) impl_->IdleStep(end);
}

bool Machine::IdleUntil(const std::function<bool()>& done, int64_t limit_ns) {
  const int64_t end = impl_->clock.now_ns() + limit_ns;
  while (!done()) {
    if (impl_->clock.now_ns() >= end) return false;
    impl_->IdleStep(end);
  }
  return true;
}

void Machine::SetTimeLimit(int64_t time_ns) { impl_->timeLimit_ns = time_ns; }

void Machine::At(int64_t time_ns, std::function<void()> event) {
  impl_->events.emplace(time_ns, std::move(event));
}

// ---- in step with the real clock ----------------------------------------------------------

void Machine::Impl::WaitInRealTime(int64_t next_ns, int64_t timed_ns, int64_t line_ns) {
  const int64_t realNow = clock.RealNow();
  int ready = 0;
  if (line_ns == Uart8250::kNever && mostAhead_ns > 0 && next_ns - realNow <= mostAhead_ns) {
    // Nothing but time passes until then (no UART has anything under way),
    // and nothing the program does meanwhile can be seen outside until it
    // next touches a port or calls DOS or the BIOS, which wait for the real
    // clock first (KeepPace). So the tick is taken now, without a sleep:
    // a pause of many ticks costs one wake-up, not one a tick. Input that
    // is already there is still taken at once: looked for again whenever a
    // millisecond of real time has gone since the last look (the sleep that
    // ends such a run of ticks watches for it too).
    if (realNow - lastLook_ns >= kLookAgain_ns) ready = PollWatches(0);
    clock.AdvanceTo(next_ns);
    ahead = true;
  } else {
    if (next_ns > realNow) {
      // Nothing is due yet: what the devices produced while the machine
      // caught up goes out now, in one piece, and then the machine sleeps.
      SendWhatLeft();
      // Ticks, timed events and the wait's own end are kept on time; a
      // UART's events may wait out the slack, so that one wake-up takes
      // several of them. Only time ahead, but further than the machine may
      // run: the real clock catches up first (then it runs ahead again).
      const int64_t slack = LineSlackNs();
      const int64_t lineWake = line_ns >= Uart8250::kNever - slack ? Uart8250::kNever : line_ns + slack;
      const int64_t wake = line_ns == Uart8250::kNever && mostAhead_ns > 0
                               ? std::max(clock.now_ns(), next_ns - mostAhead_ns)
                               : std::min(timed_ns, lineWake);
      ready = PollWatches(clock.RealDelayUntil(wake));
    }
    // Behind the real clock (after a sleep that ended later than the event,
    // or one that was put off), the event is taken at once and the program
    // runs on to its next wait: that is how the machine catches up with
    // several events after one wake-up.
    clock.AdvanceTo(std::min(next_ns, clock.RealNow()));
  }
  AdvanceDevices();
  // The lines have gone quiet: what they sent goes out without waiting for
  // the next sleep, which may be far off (or never come).
  if (LineEventNs() == Uart8250::kNever) SendWhatLeft();
  if (ready > 0) ServeWatches();
}

void Machine::Impl::SendWhatLeft() {
  for (const std::function<void()>& send : whenCaughtUp) send();
}

void Machine::Impl::WaitForRealClock() {
  // The machine's time ran ahead while only time passed; before anything
  // that can be seen outside, the real clock catches up with it. What the
  // watches raise meanwhile is taken after the step, as in an idle wait.
  Busy busy(*this);
  for (;;) {
    const int64_t left = clock.now_ns() - clock.RealNow();
    if (left <= 0) break;
    if (PollWatches(left) > 0) ServeWatches();
  }
  ahead = false;
}

int64_t Machine::Impl::LineSlackNs() const {
  // A line whose bytes take longer than the slack gains nothing by it (one
  // byte a wake-up either way). Woken at each byte's own time, its bytes
  // leave a byte time apart, whatever else (a tick) wakes the machine
  // between them. Within a slack a byte can be written up to the slack
  // sooner after the one before it.
  for (const UartSlot& slot : uarts) {
    if (slot.uart->NextEventNs() != Uart8250::kNever && slot.uart->ByteTimeNs() < slack_ns) return slack_ns;
  }
  return 0;
}

void Machine::WhenCaughtUp(std::function<void()> send) { impl_->whenCaughtUp.push_back(std::move(send)); }

void Machine::SetLineSlack(int64_t slack_ns) { impl_->slack_ns = std::max<int64_t>(0, slack_ns); }

void Machine::SetMostAhead(int64_t ahead_ns) { impl_->mostAhead_ns = std::max<int64_t>(0, ahead_ns); }

void Machine::KeepPace() { impl_->KeepPace(); }

uint64_t Machine::RealTimeSleeps() const { return impl_->sleeps; }

}  // namespace host
