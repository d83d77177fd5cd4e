// The emulated PC's clock, set in the environment:
//   GATE_CLOCK   unset, empty or "real": the PC's time keeps pace with the
//                wall clock, so pauses and bytes on the line take as long
//                as on a PC;
//                "virtual": the time runs as fast as the program goes,
//                straight from one event (a byte time, a BIOS tick) to the
//                next, so a run takes milliseconds. Only where no caller
//                waits on the other end: every COM port a capture file, or
//                none at all.
// A setting that cannot be used (a live line, an unknown value) leaves the
// clock in real time, and one line on standard error says so.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "linux/wiring.h"
#include "platform/host/clock.h"

namespace host {
class Machine;
}

namespace linux_gate {

// How late the gate's machine may wake for the UARTs' events
// (Machine::SetLineSlack): the bytes that left a UART meanwhile go to the
// caller in one write, each at most this late (and the kernel's own delay),
// never before it has left the UART. Half of 10 ms, the most a byte may be
// late: the rest is for a machine under load.
inline constexpr int64_t kLineSlack_ns = 5'000'000;
// How far the machine's time may run ahead of the real clock while the
// program only waits for ticks (Machine::SetMostAhead): the gate's longest
// pause (3 s) in one wake-up, instead of one a tick. What the program does
// next waits for the real clock.
inline constexpr int64_t kMostAhead_ns = 4'000'000'000;

// The clock GATE_CLOCK asks for with these ports; a setting that cannot be
// used gives real time and the reason in `problem` (one line, without its end).
host::Clock::Mode ChooseClock(const EnvironmentLookup& lookup, const std::vector<WiredPort>& ports,
                              std::string& problem);

// Sets the machine's clock as GATE_CLOCK asks; a problem goes to `errors`.
void StartClock(host::Machine& machine, const EnvironmentLookup& lookup, const std::vector<WiredPort>& ports,
                std::ostream& errors);
// The same, the problem's line (with its line end) added to `errors`.
void StartClock(host::Machine& machine, const EnvironmentLookup& lookup, const std::vector<WiredPort>& ports,
                std::string& errors);

}  // namespace linux_gate
