// Real time that passes while the emulated PC is held: a long run of DOS
// calls (a big drop file read), or the whole process stopped (SIGSTOP, a
// busy host). On a PC the program would have sat in that call with its
// interrupts on: the BIOS ticks go on, and a UART with nothing new to send
// sends nothing. So that time is time the PC spent in the call, the ticks
// count it, and whatever the UARTs had under way comes that much later. It
// is never line time replayed afterwards, which would put the bytes that
// were due meanwhile on the line all at once.
#include "platform/host/machine_impl.h"

namespace host {

void Machine::Impl::TakeHeldTime() {
  // Within the slack the machine is behind on purpose: one wake-up takes the
  // UART events of the slack, each at its own time, and a wake-up up to a
  // slack late only adds to one such batch. On a line without a slack any
  // lag (a sleep that ended late included) is time held: the next byte then
  // leaves a byte time after the last one was written, never sooner.
  const int64_t slack = LineSlackNs();
  const int64_t held = clock.RealNow() - clock.now_ns() - slack;
  if (held <= slack) return;
  for (UartSlot& slot : uarts) slot.uart->Postpone(held);
  clock.AdvanceTo(clock.now_ns() + held);
  AdvanceDevices();
}

}  // namespace host
