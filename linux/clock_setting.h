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

#include <ostream>
#include <string>
#include <vector>

#include "linux/wiring.h"
#include "platform/host/clock.h"

namespace host {
class Machine;
}

namespace linux_gate {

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
